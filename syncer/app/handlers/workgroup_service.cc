// What only the service can do for workgroups and people: turn a folder into a workgroup, link or
// unlink a workgroup's chat thread, and send the store a workgroup's data or another user's. Each
// sends one request and applies the service's answer as a partial update, which reaches the editor
// as a network update rather than in the call's change set.

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

bool Handlers::ConvertFolderToWorkgroup(
    const proto::handlers::ConvertFolderToWorkgroup_Request& request,
    proto::handlers::ConvertFolderToWorkgroup_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::ConvertFolderToWorkgroupRequest convert;
  convert.set_folder_id(request.folder_id());
  proto::api::SyncerResponse response;
  const bool answered = context_->api()->ConvertFolderToWorkgroup(convert, &response);
  return ApplyServiceResponse(answered, response);
}

bool Handlers::UpdateWorkgroupChatThread(
    const proto::handlers::UpdateWorkgroupChatThread_Request& request,
    proto::handlers::UpdateWorkgroupChatThread_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::UpdateWorkgroupChatThreadRequest update;
  update.set_workgroup_id(request.workgroup_id());
  if (request.create_new_thread()) update.set_create_new_thread(true);
  if (!request.existing_thread_id().empty()) {
    update.set_existing_thread_id(request.existing_thread_id());
  }
  if (request.unlink_existing_thread()) update.set_unlink_existing_thread(true);
  proto::api::SyncerResponse response;
  const bool answered = context_->api()->UpdateWorkgroupChatThread(update, &response);
  return ApplyServiceResponse(answered, response);
}

bool Handlers::LoadWorkgroupData(const proto::handlers::LoadWorkgroupData_Request& request,
                                 proto::handlers::LoadWorkgroupData_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::LoadWorkgroupDataRequest load;
  load.set_workgroup_id(request.workgroup_id());
  load.set_min_updated_usec(request.min_updated_usec());
  proto::api::SyncerResponse response;
  const bool answered = context_->api()->LoadWorkgroupData(load, &response);
  return ApplyServiceResponse(answered, response);
}

bool Handlers::LoadUserData(const proto::handlers::LoadUserData_Request& request,
                            proto::handlers::LoadUserData_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::LoadUserDataRequest load;
  load.set_user_id(request.user_id());
  proto::api::SyncerResponse response;
  const bool answered = context_->api()->LoadUserData(load, &response);
  return ApplyServiceResponse(answered, response);
}

}  // namespace syncer
