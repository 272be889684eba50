// Whether an object may be shared with people outside its company: the service decides, by the
// company's rules, for each user id and e-mail address that the editor names.

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

bool Handlers::CanShare(const proto::handlers::CanShare_Request& request,
                        proto::handlers::CanShare_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::CanShareRequest check;
  check.set_company_id(request.company_id());
  *check.mutable_user_ids() = request.user_ids();
  *check.mutable_user_emails() = request.user_emails();
  check.set_object_id(request.object_id());
  proto::api::CanShareResponse answer;
  if (!context_->api()->CanExternallyShare(check, &answer)) return false;
  *response->mutable_allowed_user_ids() = answer.allowed_user_ids();
  *response->mutable_disallowed_user_ids() = answer.disallowed_user_ids();
  return true;
}

}  // namespace syncer
