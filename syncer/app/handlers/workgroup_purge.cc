// PURGE_WORKGROUP: the workgroup is deleted, and its folder lives on as a shared folder of its own.
// Two writes: the deletion stays when the folder cannot be read or written.

#include <optional>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"

namespace syncer {

bool Handlers::PurgeWorkgroup(const proto::handlers::PurgeWorkgroup_Request& request,
                              proto::handlers::PurgeWorkgroup_Response*, Changes* changes) {
  std::optional<Workgroup> workgroup =
      Load<Workgroup>(request.workgroup_id(), /*follow_temp_ids=*/true);
  if (!workgroup) return false;
  workgroup->set_deleted(true);
  MarkDirty(&*workgroup, {Workgroup::kDeletedFieldNumber});
  if (!storage().Write(*workgroup, changes)) return false;

  std::optional<Folder> folder = Load<Folder>(workgroup->folder_id(), /*follow_temp_ids=*/true);
  if (!folder) return false;
  // Not marked: the service detaches the folder itself when it deletes the workgroup.
  folder->clear_workgroup_id();
  folder->set_is_root_shared_folder(true);
  return storage().Write(*folder, changes);
}

}  // namespace syncer
