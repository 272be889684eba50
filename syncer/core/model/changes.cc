// Recording what a unit of work changed: lists, cell rows, temporary ids, parcels and presence.
// Objects are recorded in changes_objects.cc, and the output is made in changes_output.cc.

#include "syncer/core/model/changes.h"

#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/model/session_fields.h"

namespace syncer {

Changes::Changes(Source source) : source_(source), start_usec_(timestamp()) {}

bool Changes::empty(bool ignore_presence) const {
  // A list marked by ReloadIndex alone has no ids, but its flag in index_in_place_ already counts
  // as something to tell.
  const bool nothing = root_ids_.empty() && index_in_place_.empty() && index_ids_.empty() &&
                       pending_parcel_counts_.empty() && cell_rows_.empty() &&
                       payload_.parcels().empty() && !unseen_signals_count_changed_ &&
                       !leveldb_write_error_;
  // Presence is looked at only when nothing else was recorded and the caller wants it to count.
  if (!nothing || ignore_presence) return nothing;
  return presence_user_ids_.empty() && presence_thread_ids_.empty() &&
         presence_folder_ids_.empty() && presence_messaging_ids_.empty();
}

const std::set<std::string>& Changes::IndexIds(const std::string& index_id) const {
  // One shared empty set lets an unknown list return a reference without adding an entry to
  // index_ids_.
  static const std::set<std::string> sNoIds;
  const auto found = index_ids_.find(index_id);
  return found == index_ids_.end() ? sNoIds : *found->second;
}

void Changes::AddCellSectionRow(const std::string& document_id, const std::string& container_id,
                                const std::string& row_id) {
  // The set drops a repeated row, while the count below goes up with each call: the same row added
  // twice is one entry and a count of 2.
  cell_rows_[{document_id, container_id}].insert(row_id);
  ++cell_row_count_;
}

void Changes::AddIndexEntry(const std::string& index_id, const std::string& object_id,
                            bool in_place) {
  // Once the service has named an object, the editor knows it by that name only.
  const std::string* id = &object_id;
  // Only names given to AddTempId before this call are known here; an id that was recorded earlier
  // under its temporary name stays as it is.
  if (ID::IsTempId(object_id)) {
    const auto real = temp_ids_.find(object_id);
    if (real != temp_ids_.end()) id = &real->second;
  }
  auto& ids = index_ids_[index_id];
  if (!ids) {
    ids = std::make_shared<std::set<std::string>>();
    // The first entry decides, over a reload that may have been marked before it.
    index_in_place_[index_id] = in_place;
  } else if (!in_place) {
    // One entry that is not in place makes the whole list reload, and later ones cannot undo it:
    // true, false, true ends as false.
    index_in_place_[index_id] = false;
  }
  ids->insert(*id);
}

void Changes::AddTempId(const std::string& temp_id, const std::string& real_id) {
  // A second call for the same temporary id replaces the real one.
  temp_ids_[temp_id] = real_id;
}

void Changes::AddIndexTempId(const std::string& old_index_id, const std::string& new_index_id) {
  index_temp_ids_[old_index_id] = new_index_id;
}

// Once the list has an entry, the mark stays, since AddIndexEntry then only ever lowers the flag.
void Changes::ReloadIndex(const std::string& index_id) { index_in_place_[index_id] = false; }

void Changes::AddParcel(const Parcel& parcel) { *payload_.add_parcels() = parcel; }

// A type's count starts at zero on its first use; the parcel itself is not stored, only that there
// is one.
void Changes::AddPendingParcel(Parcel_Type type) { ++pending_parcel_counts_[type]; }

void Changes::AddSession(const Session& session) {
  // An unset id would read as an empty string, and recording that would make empty() report a
  // change.
  if (session.has_user_id()) presence_user_ids_.insert(session.user_id());
  if (session.has_thread_id()) presence_thread_ids_.insert(session.thread_id());

  if (!session.messaging().empty()) {
    for (const auto& entry : ParseMessaging(session.messaging())) {
      // Only the key of each parsed entry is kept.
      presence_messaging_ids_.insert(entry.first);
    }
  }
  for (std::string& folder_id : FolderUnionIds(session.folder_union())) {
    presence_folder_ids_.insert(std::move(folder_id));
  }
}

void Changes::AddUserPresence(const UserPresence& presence) {
  // Goes into the same set as the users of AddSession, so a user who comes through both is held
  // once.
  presence_user_ids_.insert(presence.user_id());
}

void Changes::SetRolloutState(const proto::rollouts::RolloutState& state) {
  // Replaces the state of an earlier call. empty() does not look at it, so a rollout state alone
  // still counts as nothing to tell.
  payload_.mutable_rollout_state()->CopyFrom(state);
}

}  // namespace syncer
