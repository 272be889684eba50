// What one unit of work changed: one store write, one handler call of the editor, one sync pass,
// one websocket frame, one window's data load. Whoever starts the work makes it on the stack and
// hands it by pointer to the store, the kinds' hooks, the local indexes and presence; at the end it
// is serialized into ChangesData, which tells the editor which objects, lists, cell rows,
// temporary ids and presence entries to refresh, and carries copies of the changed objects.
//
// It only grows: nothing recorded is taken back, and the flags cannot be cleared. No lock: one
// thread at a time, and the owner reads it only once those calls have returned.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "proto/id.pb.h"
#include "proto/rollouts.pb.h"
#include "proto/syncer.pb.h"

namespace syncer {

class Type;

class Changes {
 public:
  // Nothing depends on the origin; it tells the log what started the work.
  enum Source : std::int32_t {
    NETWORK = 1,  // the sync loops and the network updates
    LOCAL = 2,    // the host's calls, and most of the store's own housekeeping
  };

  // Which changed objects AddObject copies into the payload.
  enum CachePolicy : std::int32_t {
    // The kinds that are loaded at start-up, and dirty objects.
    CACHE_PRELOADED = 0,
    // All but clean sections. For updates from the network.
    CACHE_ALL_BUT_SECTIONS = 1,
    // Everything. For the editor's own handler calls.
    CACHE_ALL = 2,
  };

  explicit Changes(Source source);
  Changes(const Changes&) = default;
  Changes& operator=(const Changes&) = default;

  void set_cache_policy(CachePolicy policy) { cache_policy_ = policy; }

  // Whether there is anything to tell: objects, lists, parcels, cell rows, flags and, unless
  // ignored, presence. Temporary ids alone are nothing.
  bool empty(bool ignore_presence = false) const;
  bool empty_ignoring_presence() const { return empty(true); }

  bool unseen_signals_count_changed() const { return unseen_signals_count_changed_; }
  void set_unseen_signals_count_changed() { unseen_signals_count_changed_ = true; }
  bool leveldb_write_error() const { return leveldb_write_error_; }
  void set_leveldb_write_error() { leveldb_write_error_ = true; }

  // The object ids recorded for a list; an empty set if none.
  const std::set<std::string>& IndexIds(const std::string& index_id) const;
  const std::set<std::string>& ids() const { return ids_; }
  const std::set<std::string>& root_ids() const { return root_ids_; }
  const std::map<std::string, std::string>& temp_ids() const { return temp_ids_; }
  const Payload& payload() const { return payload_; }

  // Recording.

  // Records a changed object once; the first copy stays. Cells are refused with a warning: they
  // are reported by row. With `add_index_changes`, the kind records the lists it is in.
  void AddObject(const Type& handler, const google::protobuf::Message& object,
                 bool add_index_changes);
  void AddCellSectionRow(const std::string& document_id, const std::string& container_id,
                         const std::string& row_id);
  // Not `in_place`: the list's entries themselves changed, and the editor reloads it whole.
  void AddIndexEntry(const std::string& index_id, const std::string& object_id, bool in_place);
  void AddTempId(const std::string& temp_id, const std::string& real_id);
  void AddIndexTempId(const std::string& old_index_id, const std::string& new_index_id);
  void ReloadIndex(const std::string& index_id);
  void AddParcel(const Parcel& parcel);
  void AddPendingParcel(Parcel_Type type);
  void AddSession(const Session& session);
  void AddUserPresence(const UserPresence& presence);
  void SetRolloutState(const proto::rollouts::RolloutState& state);

  // Output. For the editor, the lists' ids are left out and parcels are sent as PbLite text.

  void Serialize(ChangesData* changes_data, bool for_js = false) const;
  void SerializeForJs(ChangesData* changes_data) const { Serialize(changes_data, true); }
  // "PARTIAL: 3 THREAD, 2 MESSAGE, 1 PARCEL (1 THUMBNAIL): 6 total in 12.5ms", or "" when no
  // object, parcel or cell row was recorded.
  std::string Summary(const std::string& label) const;
  // Logs the summary, labelled with the source's name, when there is one.
  void Log(Source_Type source) const;

 private:
  // Whether the cache policy, the kind or the object's own edits ask for a copy in the payload.
  bool ShouldCopy(proto::id::Type kind, const Type& handler,
                  const google::protobuf::Message& object) const;

  Source source_;
  std::int64_t start_usec_;
  std::set<std::string> ids_;
  std::map<std::string, bool> index_in_place_;
  std::map<std::string, std::shared_ptr<std::set<std::string>>> index_ids_;
  std::map<std::pair<std::string, std::string>, std::set<std::string>> cell_rows_;
  std::int32_t cell_row_count_ = 0;
  std::map<std::string, std::string> temp_ids_;
  std::map<std::string, std::string> index_temp_ids_;
  std::map<proto::id::Type, std::int32_t> type_counts_;
  std::set<std::string> root_ids_;
  std::map<Parcel_Type, std::uint32_t> pending_parcel_counts_;
  std::set<std::string> presence_user_ids_;
  std::set<std::string> presence_thread_ids_;
  std::set<std::string> presence_folder_ids_;
  std::set<std::string> presence_messaging_ids_;
  bool unseen_signals_count_changed_ = false;
  bool leveldb_write_error_ = false;
  Payload payload_;
  CachePolicy cache_policy_ = CACHE_PRELOADED;
};

}  // namespace syncer
