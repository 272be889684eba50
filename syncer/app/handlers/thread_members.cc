// UPDATE_THREAD_MEMBERS: who can reach a thread, in one write. It invites contacts, adds users,
// changes their access or removes them, changes or withdraws invitations, and files the thread
// into folders or takes it out. A personal thread that the call opens to others stops being
// personal. Each added or removed member is counted in the metrics, then each direction once.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/metric_arguments.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/handlers/write_list.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/id.h"

namespace syncer {

using proto::access::AccessUpdate;

bool IsAccessRemoval(const AccessUpdate& update) {
  return update.thread_access_level() == proto::access::ThreadAccess::NONE;
}

struct Handlers::ThreadAccessChange {
  std::shared_ptr<Thread> thread;
  // The thread's member records by user, read once; new members join them.
  std::map<std::string, std::shared_ptr<ThreadMember>> members;
  // The entries that file the thread, read once.
  std::vector<std::shared_ptr<FolderObject>> entries;
  WriteList objects;
  // Whether people other than the members so far can now reach the thread.
  bool reach_widened = false;
  std::vector<std::string> added_ids;
  std::vector<std::string> removed_ids;
};

namespace {

std::string JoinIds(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : ",") + id;
  return text;
}

// A move between shared folders: out of one and into another in which the thread is not yet
// filed. The service tells the two members lists apart by this mark.
bool IsSharedMove(const google::protobuf::RepeatedPtrField<AccessUpdate>& updates,
                  const std::vector<std::shared_ptr<FolderObject>>& entries,
                  const std::function<bool(const std::string&)>& is_shared_folder) {
  if (updates.size() != 2) return false;
  const AccessUpdate* into = nullptr;
  const AccessUpdate* out_of = nullptr;
  for (const AccessUpdate& update : updates) (IsAccessRemoval(update) ? out_of : into) = &update;
  if (!into || !out_of) return false;
  for (const auto& entry : entries) {
    if (entry->folder_id() == into->id()) return false;
  }
  return is_shared_folder(into->id()) && is_shared_folder(out_of->id());
}

}  // namespace

bool Handlers::UpdateThreadMembers(const proto::handlers::UpdateThreadMembers_Request& request,
                                   proto::handlers::UpdateThreadMembers_Response*,
                                   Changes* changes) {
  ThreadAccessChange change;
  change.thread = Shared(Load<Thread>(request.thread_id(), /*follow_temp_ids=*/true));
  if (!change.thread || !Load<User>(user_id_, /*follow_temp_ids=*/false)) return false;
  // A folder update that names no folder is refused before anything is decided.
  for (const AccessUpdate& update : request.folder_updates()) {
    if (ID::Type(update.id()) != proto::id::FOLDER) return false;
  }
  const std::string& thread_id = change.thread->id();
  change.members = MembersByUser<ThreadMember>("ThreadMember/", thread_id);
  for (const std::string& id : PlacementIds(thread_id)) {
    if (auto entry = Shared(Load<FolderObject>(id, /*follow_temp_ids=*/true))) {
      change.entries.push_back(std::move(entry));
    }
  }

  change.reach_widened = !request.invited_contacts().empty();
  for (const proto::users::AddressBookContact& contact : request.invited_contacts()) {
    change.objects.Add(
        CreateInvitedThreadMember(thread_id, contact, request.invited_access_level()));
  }

  UpdateThreadMemberRecords(request, &change);
  if (!change.added_ids.empty()) {
    metrics_->RecordMetric(
        "add_thread_member_multi",
        {{"thread_id", thread_id}, RecipientIdsArgument(JoinIds(change.added_ids))});
  }
  if (!change.removed_ids.empty()) {
    metrics_->RecordMetric(
        "remove_thread_member_multi",
        {{"thread_id", thread_id}, RecipientIdsArgument(JoinIds(change.removed_ids))});
  }

  for (const AccessUpdate& update : request.invited_member_updates()) {
    std::shared_ptr<InvitedThreadMember> invited =
        Shared(Load<InvitedThreadMember>(update.id(), /*follow_temp_ids=*/true));
    if (!invited) continue;
    if (IsAccessRemoval(update)) {
      invited->set_level(proto::threads::InvitedThreadMemberEnum::REMOVED);
      MarkDirty(invited.get(), {InvitedThreadMember::kLevelFieldNumber});
    } else if (invited->thread_access_level() != update.thread_access_level()) {
      invited->set_thread_access_level(update.thread_access_level());
      MarkDirty(invited.get(), {InvitedThreadMember::kThreadAccessLevelFieldNumber});
    } else {
      continue;
    }
    change.objects.Add(invited);
  }

  UpdateThreadFolderEntries(request, &change);

  if (change.thread->personal() && change.reach_widened) {
    change.thread->set_personal(false);
    MarkDirty(change.thread.get(), {Thread::kPersonalFieldNumber});
    change.objects.Add(change.thread);
  }
  return storage().Write(change.objects.objects(), changes);
}

void Handlers::UpdateThreadMemberRecords(
    const proto::handlers::UpdateThreadMembers_Request& request, ThreadAccessChange* change) {
  const std::string& thread_id = change->thread->id();
  for (const AccessUpdate& update : request.member_updates()) {
    if (ID::Type(update.id()) != proto::id::USER) continue;
    const auto found = change->members.find(update.id());
    if (found == change->members.end()) {
      if (IsAccessRemoval(update)) continue;
      auto member = CreateThreadMember(thread_id, update.id(), update.thread_access_level());
      change->members.emplace(update.id(), member);
      change->objects.Add(member);
      change->reach_widened = true;
      change->added_ids.push_back(update.id());
      metrics_->RecordMetric("add_thread_member",
                             {{"thread_id", thread_id}, {"user_id", update.id()}});
      continue;
    }

    ThreadMember* member = found->second.get();
    if (IsAccessRemoval(update) && update.id() == user_id_) {
      // Leaving: the service removes the membership; the thread leaves the private folders that
      // the user made, where nobody else would find it.
      for (const std::shared_ptr<FolderObject>& entry : change->entries) {
        const std::optional<Folder> folder =
            Load<Folder>(entry->folder_id(), /*follow_temp_ids=*/true);
        if (!folder || folder->folder_type() != proto::folders::FolderEnum::PRIVATE ||
            folder->creator_id() != user_id_) {
          continue;
        }
        entry->set_position("");
        entry->set_deleted(true);
        MarkDirty(entry.get(),
                  {FolderObject::kPositionFieldNumber, FolderObject::kDeletedFieldNumber});
        change->objects.Add(entry);
      }
      metrics_->RecordMetric("remove_own_thread_member",
                             {{"thread_id", thread_id}, {"user_id", user_id_}});
    } else if (IsAccessRemoval(update)) {
      member->set_level(proto::threads::ThreadMemberEnum::REMOVED);
      MarkDirty(member, {ThreadMember::kLevelFieldNumber});
      change->objects.Add(found->second);
      change->removed_ids.push_back(update.id());
      metrics_->RecordMetric("remove_thread_member",
                             {{"thread_id", thread_id}, {"user_id", update.id()}});
    } else if (member->thread_access_level() != update.thread_access_level()) {
      member->set_thread_access_level(update.thread_access_level());
      MarkDirty(member, {ThreadMember::kThreadAccessLevelFieldNumber});
      change->objects.Add(found->second);
    }
  }
}

void Handlers::UpdateThreadFolderEntries(
    const proto::handlers::UpdateThreadMembers_Request& request, ThreadAccessChange* change) {
  const auto is_shared_folder = [this](const std::string& folder_id, bool follow_temp_ids) {
    const std::optional<Folder> folder = Load<Folder>(folder_id, follow_temp_ids);
    return folder && folder->folder_type() == proto::folders::FolderEnum::SHARED;
  };
  const bool shared_move =
      IsSharedMove(request.folder_updates(), change->entries, [&](const std::string& folder_id) {
        return is_shared_folder(folder_id, /*follow_temp_ids=*/false);
      });

  for (const AccessUpdate& update : request.folder_updates()) {
    bool matched = false;
    for (const std::shared_ptr<FolderObject>& entry : change->entries) {
      if (entry->folder_id() != update.id()) continue;
      matched = true;
      if (IsAccessRemoval(update)) {
        entry->set_deleted(true);
        entry->set_move_context(shared_move);
        MarkDirty(entry.get(), {FolderObject::kDeletedFieldNumber});
      } else if (entry->thread_access_level() != update.thread_access_level()) {
        entry->set_thread_access_level(update.thread_access_level());
        MarkDirty(entry.get(), {FolderObject::kThreadAccessLevelFieldNumber});
      } else {
        continue;
      }
      change->objects.Add(entry);
    }
    if (matched || IsAccessRemoval(update)) continue;

    // Filed first in the folder; a later update for the same folder finds it.
    auto entry =
        CreateFolderObject(update.id(), change->thread->id(), update.thread_access_level());
    entry->set_position(FolderObjectPosition(FolderEntryIds(update.id()), /*at_end=*/false));
    entry->set_move_context(shared_move);
    change->objects.Add(entry);
    change->entries.push_back(entry);
    if (is_shared_folder(update.id(), /*follow_temp_ids=*/true)) change->reach_widened = true;
  }
}

}  // namespace syncer
