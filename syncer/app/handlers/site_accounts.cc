// Membership through the service: the folder behind an invite link, and the user's account moved
// or copied into a company's site. Each applies the updates that the service sends with its answer.

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/account_answer.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {
namespace {

using proto::handlers::CloneAccountToSite_Response_Login;

// What it takes to sign in to the copied account; every field is given, had or not.
void CopyLogin(const proto::api::LoginResponse& login, CloneAccountToSite_Response_Login* out) {
  out->set_user_id(login.user_id());
  out->set_employee(login.employee());
  out->set_session_id(login.session_id());
  out->set_desktop_folder_id(login.desktop_folder_id());
  out->set_websocket_url(login.websocket_url());
  out->set_multi_account_id(login.multi_account_id());
  out->set_notify_websocket_url(login.notify_websocket_url());
  *out->mutable_host() = login.host();
}

// Sends a move or a copy of the account, and answers as both do: `success` tells whether the
// service refused, and the answer is applied as any account answer. `answer` receives the service's
// answer.
template <typename Response>
bool JoinSite(SyncContext* context, const proto::api::AccountRequest& account, Response* response,
              proto::api::AccountResponse* answer) {
  if (context == nullptr || !context->api()->Account(account, answer)) return false;
  response->set_success(!answer->has_error());
  return ApplyAccountAnswer(*context, *answer, response);
}

}  // namespace

bool Handlers::ResolveInviteLink(const proto::handlers::ResolveInviteLink_Request& request,
                                 proto::handlers::ResolveInviteLink_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::ResolveInviteLinkRequest resolve;
  resolve.set_url_slug(request.url_slug());
  resolve.set_invite_code(request.invite_code());
  proto::api::ResolveInviteLinkResponse answer;
  if (!context_->api()->ResolveInviteLink(resolve, &answer)) return false;
  context_->UpdateFromNetwork(answer.syncer_response(), Source::PARTIAL);
  if (answer.has_folder_id()) response->set_folder_id(answer.folder_id());
  return true;
}

bool Handlers::MigrateAccountToSite(const proto::handlers::MigrateAccountToSite_Request& request,
                                    proto::handlers::MigrateAccountToSite_Response* response,
                                    Changes*) {
  proto::api::AccountRequest account;
  proto::api::AccountRequest_JoinSite* join = account.mutable_migrate_account_to_site();
  join->set_user_request_id(request.user_request_id());
  join->set_company_id(request.company_id());
  proto::api::AccountResponse answer;
  return JoinSite(context_, account, response, &answer);
}

bool Handlers::CloneAccountToSite(const proto::handlers::CloneAccountToSite_Request& request,
                                  proto::handlers::CloneAccountToSite_Response* response,
                                  Changes*) {
  proto::api::AccountRequest account;
  proto::api::AccountRequest_JoinSite* join = account.mutable_clone_account_to_site();
  join->set_user_request_id(request.user_request_id());
  join->set_company_id(request.company_id());
  join->set_limited_clone_email(request.limited_clone_email());
  proto::api::AccountResponse answer;
  if (!JoinSite(context_, account, response, &answer)) return false;
  if (!answer.has_error()) CopyLogin(answer.login(), response->mutable_login());
  return true;
}

}  // namespace syncer
