// Changing, deleting and archiving folders, and counting the threads of a folder tree.

#include <deque>
#include <memory>
#include <string>

#include "syncer/app/handlers/folder_walk.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/handlers/write_list.h"
#include "syncer/app/services/metrics.h"

namespace syncer {
namespace {

using proto::folders::FolderEnum;

// The notification settings that a folder keeps; the chat and broadcast ones belong to threads.
void CopyFolderNotificationSettings(const proto::users::NotificationSettings& from,
                                    proto::users::NotificationSettings* to) {
  // A field is copied only when the source has it set, so this merges and does not replace: a
  // source that carries show_in_inbox alone leaves the mobile and desktop settings as they were.
  if (from.has_mobile_settings()) to->set_mobile_settings(from.mobile_settings());
  if (from.has_desktop_settings()) to->set_desktop_settings(from.desktop_settings());
  if (from.has_show_in_inbox()) to->set_show_in_inbox(from.show_in_inbox());
}

}  // namespace

// Applies only the fields that the request carries and marks each one dirty as it is set. A
// request that carries none still writes the folder, with nothing marked here.
bool Handlers::UpdateFolder(const proto::handlers::UpdateFolder_Request& request,
                            proto::handlers::UpdateFolder_Response*, Changes* changes) {
  std::shared_ptr<Folder> folder =
      Shared(Load<Folder>(request.folder_id(), /*follow_temp_ids=*/true));
  if (!folder) return false;
  WriteList objects;
  // The folder joins the list before its fields change, so the list has to keep the shared
  // pointer, not a copy, for the edits below to reach the write.
  objects.Add(folder);

  if (request.has_title()) {
    // A title that is present but empty removes the folder's title; an absent one leaves it alone.
    // The removal is marked dirty just as a new title is.
    if (request.title().empty()) {
      folder->clear_title();
    } else {
      folder->set_title(request.title());
    }
    MarkDirty(folder.get(), {Folder::kTitleFieldNumber});
  }
  if (request.has_notification_level()) {
    folder->set_notification_level(request.notification_level());
    MarkDirty(folder.get(), {Folder::kNotificationLevelFieldNumber});
  }
  if (request.has_notification_settings()) {
    CopyFolderNotificationSettings(request.notification_settings(),
                                   folder->mutable_notification_settings());
    MarkDirty(folder.get(), {Folder::kNotificationSettingsFieldNumber});
  }
  if (request.has_color()) {
    folder->set_color(request.color());
    MarkDirty(folder.get(), {Folder::kColorFieldNumber});
  }
  if (request.has_inherit_mode()) {
    folder->set_inherit_mode(request.inherit_mode());
    MarkDirty(folder.get(), {Folder::kInheritModeFieldNumber});
    // A folder that no longer inherits its members keeps the user as one of its own.
    if (request.inherit_mode() == FolderEnum::RESET) {
      // Uses the id of the loaded folder, which can differ from the requested one when that was
      // temporary. The member goes out in the same write as the mode.
      objects.Add(CreateFolderMember(folder->id(), user_id_));
    }
  }
  return storage().Write(objects.objects(), changes);
}

bool Handlers::DeleteFolder(const proto::handlers::DeleteFolder_Request& request,
                            proto::handlers::DeleteFolder_Response*, Changes* changes) {
  std::optional<Folder> folder = Load<Folder>(request.folder_id(), /*follow_temp_ids=*/true);
  if (!folder) return false;
  folder->set_deleted(true);
  MarkDirty(&*folder, {Folder::kDeletedFieldNumber});
  metrics_->RecordMetric("delete_folder", {{"folder_id", folder->id()}});
  if (!storage().Write(*folder, changes)) return false;

  // Its own entries and members stay; the folders that hold it let it go. Entries made before
  // the service named the folder are listed under its server id by now.
  if (!DeleteFolderObjectsOf(request.folder_id(), changes, "")) return false;
  // Equal ids mean that the one pass has covered the index. If a request for t1 loaded a folder
  // now called s1, a second pass takes the entries listed under s1.
  return folder->id() == request.folder_id() || DeleteFolderObjectsOf(folder->id(), changes, "");
}

// Collects the changes in one list and writes it once at the end, so a return before that leaves
// the store as it was.
bool Handlers::FolderDeleteAndArchive(
    const proto::handlers::FolderDeleteAndArchive_Request& request,
    proto::handlers::FolderDeleteAndArchive_Response*, Changes* changes) {
  const std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/false);
  if (!user || user->archive_folder_id().empty()) return false;
  std::shared_ptr<Folder> folder =
      Shared(Load<Folder>(request.folder_id(), /*follow_temp_ids=*/false));
  if (!folder || folder->folder_type() != FolderEnum::SHARED) return false;
  const std::string& archive_id = user->archive_folder_id();

  WriteList objects;
  const std::vector<std::string> archived_ids = FolderEntryIds(archive_id);
  bool archived = false;
  for (const std::string& id : archived_ids) {
    const std::optional<FolderObject> entry = Load<FolderObject>(id, /*follow_temp_ids=*/true);
    if (entry && entry->object_id() == request.folder_id()) {
      archived = true;
      break;
    }
  }
  if (!archived) {
    auto entry =
        CreateFolderObject(archive_id, request.folder_id(), proto::access::ThreadAccess::OWN);
    // Takes the archive's first entry as the neighbour and gets a key above it, which puts the
    // folder at the top of the list.
    entry->set_position(FolderObjectPosition(archived_ids, /*at_end=*/false));
    objects.Add(entry);
  }

  // Marks the folder for the service to retire, without sending it as an edit of its own.
  folder->set_delete_and_archive(true);
  if (folder->parent_id() != archive_id) {
    folder->set_parent_id(archive_id);
    MarkDirty(folder.get(), {Folder::kParentIdFieldNumber});
  }
  objects.Add(folder);

  // The placements outside the archive go. The archive's own entry is passed over, or a folder
  // that was archived before would lose it here.
  for (const std::string& id : PlacementIds(folder->id())) {
    std::shared_ptr<FolderObject> entry = Shared(Load<FolderObject>(id, /*follow_temp_ids=*/true));
    if (!entry || entry->folder_id() == archive_id) continue;
    entry->set_deleted(true);
    MarkDirty(entry.get(), {FolderObject::kDeletedFieldNumber});
    objects.Add(entry);
  }
  for (const std::string& id : ReadIndex("FolderMember/" + folder->id())) {
    std::shared_ptr<FolderMember> member = Shared(Load<FolderMember>(id, /*follow_temp_ids=*/true));
    if (!member || member->user_id() == user->id()) continue;
    member->set_deleted(true);
    MarkDirty(member.get(), {FolderMember::kDeletedFieldNumber});
    objects.Add(member);
  }
  for (const std::string& id : ReadIndex("InvitedFolderMember/" + folder->id())) {
    std::shared_ptr<InvitedFolderMember> invitation =
        Shared(Load<InvitedFolderMember>(id, /*follow_temp_ids=*/true));
    if (!invitation) continue;
    invitation->set_level(proto::folders::InvitedFolderMemberEnum::REMOVED);
    MarkDirty(invitation.get(), {InvitedFolderMember::kLevelFieldNumber});
    objects.Add(invitation);
  }
  return storage().Write(objects.objects(), changes);
}

bool Handlers::FolderContainedThreadCount(
    const proto::handlers::FolderContainedThreadCount_Request& request,
    proto::handlers::FolderContainedThreadCount_Response* response, Changes*) {
  // Breadth first through the true children only: a folder that is merely filed somewhere is
  // counted where it lives.
  int count = 0;
  FolderWalk walk;
  std::deque<std::string> queue = {request.folder_id()};
  // The root counts as entered before the loop. If A holds B and B holds A, each the other's
  // parent, B is queued from A, and A is refused when B is read; otherwise A's threads would count
  // twice.
  walk.Enter(request.folder_id());
  while (!queue.empty()) {
    const std::string folder_id = std::move(queue.front());
    queue.pop_front();
    for (const std::string& id : FolderEntryIds(folder_id)) {
      const std::optional<FolderObject> entry = Load<FolderObject>(id, /*follow_temp_ids=*/false);
      // Both tests are needed: FolderDeleteAndArchive sets the deleted flag and leaves the
      // position, while an entry with an empty position is out of the list whatever its flag.
      if (!entry || entry->deleted() || entry->position().empty()) continue;
      if (entry->object_type() == proto::folders::FolderObjectEnum::THREAD) {
        ++count;
      } else if (entry->object_type() == proto::folders::FolderObjectEnum::FOLDER) {
        const std::optional<Folder> child =
            Load<Folder>(entry->object_id(), /*follow_temp_ids=*/false);
        // The parent is compared before Enter is called. The other way round, a folder met first
        // where it is merely filed would be marked as entered and then refused at its true parent,
        // so its threads would be missed.
        if (child && child->parent_id() == folder_id && walk.Enter(child->id())) {
          queue.push_back(child->id());
        }
      }
    }
  }
  response->set_thread_count(count);
  return true;
}

}  // namespace syncer
