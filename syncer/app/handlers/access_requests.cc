// Access to an object: the user asks the service for it, and answers the requests that other
// people made for the user's own objects. An answer is an edit of the stored request, which the
// save loop sends.

#include <memory>
#include <optional>

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/write_list.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/base/log.h"

namespace syncer {

bool Handlers::RequestAccess(const proto::handlers::RequestAccess_Request& request,
                             proto::handlers::RequestAccess_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::AccessRequest access;
  access.add_object_ids(request.object_id());
  proto::api::GenericResponse answer;
  if (!context_->api()->RequestAccess(access, &answer)) return false;
  // The editor tells the user that the owners were asked, so a refusal must not pass for that.
  if (answer.has_error()) {
    LOG(WARN) << "The service refused the access request: " << answer.error().message();
    return false;
  }
  return true;
}

bool Handlers::RespondToAccessRequests(
    const proto::handlers::RespondToAccessRequests_Request& request,
    proto::handlers::RespondToAccessRequests_Response*, Changes* changes) {
  WriteList answered;
  for (const std::string& id : request.user_request_ids()) {
    std::shared_ptr<UserRequest> user_request =
        Shared(Load<UserRequest>(id, /*follow_temp_ids=*/true));
    if (!user_request) continue;
    user_request->set_user_response(request.user_response());
    MarkDirty(user_request.get(), {UserRequest::kUserResponseFieldNumber});
    answered.Add(user_request);
  }
  return storage().Write(answered.objects(), changes);
}

}  // namespace syncer
