// Bringing a deleted thread back, and wiping one out for good. The service does both; its sync
// reply brings the change to the store and the editor.

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

bool Handlers::RecoverThread(const proto::handlers::RecoverThread_Request& request,
                             proto::handlers::RecoverThread_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::RecoverThreadRequest recover;
  recover.set_thread_id(request.thread_id());
  if (request.has_recover_access_check()) {
    recover.set_recover_access_check(request.recover_access_check());
  }
  proto::api::RecoverThreadResponse answer;
  const bool answered = context_->api()->RecoverThread(recover, &answer);
  if (!ApplyServiceResponse(answered, answer.syncer_response())) return false;
  response->set_deleted_user_id(answer.deleted_user_id());
  return true;
}

bool Handlers::WipeoutThread(const proto::handlers::WipeoutThread_Request& request,
                             proto::handlers::WipeoutThread_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::WipeoutThreadRequest wipeout;
  wipeout.set_thread_id(request.thread_id());
  proto::api::SyncerResponse answer;
  return ApplyServiceResponse(context_->api()->WipeoutThread(wipeout, &answer), answer);
}

}  // namespace syncer
