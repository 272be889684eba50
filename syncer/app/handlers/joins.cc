// Joining a thread or a folder that lets the user join: a membership of their own, and full access
// from then on, in one write. The service confirms it when the save reaches it.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "proto/access.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/core/base/clock.h"

namespace syncer {
namespace {

template <typename List>
bool HasPermit(const List& permits, int permit) {
  return std::ranges::find(permits, permit) != permits.end();
}

}  // namespace

bool Handlers::JoinThread(const proto::handlers::JoinThread_Request& request,
                          proto::handlers::JoinThread_Response*, Changes* changes) {
  if (!Load<User>(user_id_, /*follow_temp_ids=*/false)) return false;
  std::optional<Thread> thread = Load<Thread>(request.thread_id(), /*follow_temp_ids=*/true);
  if (!thread || !HasPermit(thread->permits(), proto::access::JOIN)) return false;

  // Under the id that the editor knows, which the save maps to the server's.
  ThreadMember member = CreatorThreadMember(request.thread_id(), user_id_, timestamp());
  member.set_joined_thread(true);
  thread->add_permits(proto::access::ALL);
  MarkDirty(&*thread, {Thread::kPermitsFieldNumber});
  return storage().Write({&member, &*thread}, changes);
}

bool Handlers::JoinFolder(const proto::handlers::JoinFolder_Request& request,
                          proto::handlers::JoinFolder_Response*, Changes* changes) {
  const std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/false);
  if (!user) return false;
  std::optional<Folder> folder = Load<Folder>(request.folder_id(), /*follow_temp_ids=*/true);
  if (!folder || !HasPermit(folder->permits().permits(), proto::access::FolderPermits::JOIN)) {
    return false;
  }

  // The joined folder is filed in the user's archive, when they have one.
  std::vector<const google::protobuf::Message*> objects;
  std::shared_ptr<FolderObject> entry;
  if (!user->archive_folder_id().empty()) {
    entry = CreateFolderObject(user->archive_folder_id(), request.folder_id(),
                               proto::access::ThreadAccess::OWN);
    if (!entry) return false;
    objects.push_back(entry.get());
  }
  const std::shared_ptr<FolderMember> member = CreateFolderMember(folder->id(), user_id_);
  objects.push_back(member.get());
  folder->mutable_permits()->clear_permits();
  folder->mutable_permits()->add_permits(proto::access::FolderPermits::ALL);
  MarkDirty(&*folder, {Folder::kPermitsFieldNumber});
  objects.push_back(&*folder);
  return storage().Write(objects, changes);
}

}  // namespace syncer
