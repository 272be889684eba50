// A workgroup's own settings: its name, looks and description, its invite link and privacy, the
// user's badge settings and its pinned threads; and the workgroup that owns a folder tree.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "proto/teams-common.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/base/clock.h"

namespace syncer {
namespace {

using proto::teams::PinnedThread;
using PinnedThreads = google::protobuf::RepeatedPtrField<PinnedThread>;

// Tells whether the entry's own `dirty` list holds the field number. An entry whose `dirty` holds
// only the is-removed number says nothing about its position, whatever position it carries.
bool Names(const PinnedThread& entry, int field) {
  return std::ranges::find(entry.dirty(), field) != entry.dirty().end();
}

// Each entry of the request names in its own `dirty` what it changes: whether the thread is pinned
// (which adds an entry for a thread not pinned yet) and where it stands.
void MergePinnedThreads(const PinnedThreads& changes, PinnedThreads* pinned) {
  // Pointers into the stored entries, so that a change edits them in place. Should a thread id be
  // stored twice, the later entry is the one found here.
  std::map<std::string, PinnedThread*> by_thread;
  for (PinnedThread& entry : *pinned) by_thread[entry.thread_id()] = &entry;

  std::vector<const PinnedThread*> added;
  for (const PinnedThread& change : changes) {
    // A change that names only a position never pins a thread: if the thread has no entry, the
    // position pass below finds nothing to set either.
    if (!Names(change, PinnedThread::kIsRemovedFieldNumber)) continue;
    const auto stored = by_thread.find(change.thread_id());
    if (stored == by_thread.end()) {
      added.push_back(&change);
      continue;
    }
    // Unpinning keeps the entry and flips its flag, so pinning the same thread again finds this
    // entry instead of adding a second one.
    stored->second->set_is_removed(change.is_removed());
    stored->second->add_dirty(PinnedThread::kIsRemovedFieldNumber);
  }
  // New entries are copied whole, with the `dirty` they came with. They go in before the positions
  // are applied, so that pass covers them too.
  for (const PinnedThread* change : added) *pinned->Add() = *change;

  // When several changes give a position for one thread, the last one wins: "a" and then "b"
  // leaves "b".
  std::map<std::string, std::string> positions;
  for (const PinnedThread& change : changes) {
    if (Names(change, PinnedThread::kPositionFieldNumber)) {
      positions[change.thread_id()] = change.position();
    }
  }
  for (PinnedThread& entry : *pinned) {
    const auto position = positions.find(entry.thread_id());
    if (position == positions.end()) continue;
    entry.set_position(position->second);
    entry.add_dirty(PinnedThread::kPositionFieldNumber);
  }
}

}  // namespace

// Appends to `workgroups` without clearing it. True with nothing appended means that the tree
// belongs to no workgroup; false means that the root or its workgroup could not be loaded.
bool Handlers::GetRootFolderWorkgroup(const Folder& folder,
                                      std::vector<std::shared_ptr<Workgroup>>* workgroups) const {
  const std::string& path = folder.full_path();
  // The root's id is what stands before the first comma: "r,a,b" gives "r". Without a comma,
  // find() returns npos and the whole path is the id.
  const std::optional<Folder> root =
      Load<Folder>(path.substr(0, path.find(',')), /*follow_temp_ids=*/true);
  if (!root) return false;
  if (root->workgroup_id().empty()) return true;

  std::optional<Workgroup> workgroup = Load<Workgroup>(root->workgroup_id(), true);
  if (!workgroup) return false;
  workgroups->push_back(std::make_shared<Workgroup>(*std::move(workgroup)));
  return true;
}

// Only what the request carries is changed and marked dirty. The single write comes last, so each
// earlier `return false` leaves the store as it was.
bool Handlers::UpdateWorkgroup(const proto::handlers::UpdateWorkgroup_Request& request,
                               proto::handlers::UpdateWorkgroup_Response*, Changes* changes) {
  std::optional<Workgroup> workgroup = Load<Workgroup>(request.workgroup_id(), true);
  if (!workgroup) return false;
  Workgroup& w = *workgroup;
  // Plain pointers to locals: `w` and `member` must both live until the write, which is why
  // `member` is declared outside its `if`.
  std::vector<const google::protobuf::Message*> objects = {&w};

  if (request.has_name()) {
    // An empty name removes the name; the field is marked dirty either way, so the removal counts
    // as a change.
    if (request.name().empty()) {
      w.clear_name();
    } else {
      w.set_name(request.name());
    }
    MarkDirty(&w, {Workgroup::kNameFieldNumber});
  }
  if (request.has_color()) {
    w.set_color(request.color());
    MarkDirty(&w, {Workgroup::kColorFieldNumber});
  }
  if (request.has_icon()) {
    w.set_icon(request.icon());
    MarkDirty(&w, {Workgroup::kIconFieldNumber});
  }
  if (request.has_description()) {
    w.set_description(request.description());
    MarkDirty(&w, {Workgroup::kDescriptionFieldNumber});
  }
  if (request.has_invite_link_enabled()) {
    proto::teams::InviteLink* link = w.mutable_invite_link();
    link->set_enabled(request.invite_link_enabled());
    link->set_updated_by(user_id_);
    link->set_updated_usec(timestamp());
    MarkDirty(&w, {Workgroup::kInviteLinkFieldNumber});
  }
  // The badge settings are the user's own: their member record keeps them as well.
  WorkgroupMember member;
  if (request.has_badge_settings()) {
    // Without a member record the whole request fails, including the changes already made to `w`
    // above.
    if (!FindWorkgroupMember(w.id(), user_id_, &member)) return false;
    *member.mutable_badge_settings() = request.badge_settings();
    MarkDirty(&member, {WorkgroupMember::kBadgeSettingsFieldNumber});
    *w.mutable_badge_settings() = request.badge_settings();
    MarkDirty(&w, {Workgroup::kBadgeSettingsFieldNumber});
    objects.push_back(&member);
  }
  if (request.has_company_privacy_settings()) {
    *w.mutable_company_privacy_settings() = request.company_privacy_settings();
    MarkDirty(&w, {Workgroup::kCompanyPrivacySettingsFieldNumber});
  }
  // A repeated field has no presence: an empty list means no change, not the removal of all pins.
  if (!request.pinned_threads().empty()) {
    MergePinnedThreads(request.pinned_threads(), w.mutable_pinned_threads());
    MarkDirty(&w, {Workgroup::kPinnedThreadsFieldNumber});
  }
  return storage().Write(objects, changes);
}

}  // namespace syncer
