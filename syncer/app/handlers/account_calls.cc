// The calls about the user's account that only the service can answer: editing their profile,
// inviting people from an address book, and importing the address book of another service. What
// they change reaches the store and the editor through the sync reply that comes back.

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/account_answer.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

// Success here means that the service answered, not that the profile changed: a refusal with a
// message also returns true, with the reason in `response`.
bool Handlers::EditProfile(const proto::handlers::EditProfile_Request& request,
                           proto::handlers::EditProfile_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::AccountRequest account;
  // Only a field that the editor set is sent, even when it is set to an empty string.
  // `mutable_edit_profile()` creates the sub-message on first use, so a request with neither field
  // goes out without one.
  if (request.has_name()) account.mutable_edit_profile()->set_name(request.name());
  if (request.has_job_title()) account.mutable_edit_profile()->set_job_title(request.job_title());
  proto::api::AccountResponse answer;
  if (!context_->api()->Account(account, &answer)) return false;
  return ApplyAccountAnswer(*context_, answer, response);
}

bool Handlers::InviteAddressBookContacts(
    const proto::handlers::InviteAddressBookContacts_Request& request,
    proto::handlers::InviteAddressBookContacts_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::InviteRequest invite;
  *invite.mutable_contacts() = request.contacts();
  if (request.has_message()) invite.set_message(request.message());
  proto::api::InviteResponse answer;
  // A failed call returns before `response` is touched, so the editor gets no `error_message` for
  // it.
  if (!context_->api()->Invite(invite, &answer)) return false;
  return ApplyAccountAnswer(*context_, answer, response);
}

bool Handlers::ImportServiceAddressBook(
    const proto::handlers::ImportServiceAddressBook_Request& request,
    proto::handlers::ImportServiceAddressBook_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::ImportServiceAddressBookRequest import;
  import.set_service(request.service());
  proto::api::ImportAddressBookResponse answer;
  // Unlike the two calls above, a refusal fails this one even when it carries a message, and the
  // message is not passed on.
  if (!context_->api()->ImportServiceAddressBook(import, &answer) || answer.has_error()) {
    return false;
  }
  for (const auto& found : answer.contact_suggestions()) {
    auto* suggestion = response->add_contact_suggestions();
    // The checks keep unset apart from empty: a contact without a name yields a suggestion where
    // `has_name()` is false.
    if (found.has_user_id()) suggestion->set_user_id(found.user_id());
    if (found.has_name()) suggestion->set_name(found.name());
    if (found.has_info()) suggestion->set_info(found.info());
    *suggestion->mutable_pictures() = found.pictures();
  }
  *response->mutable_invite_suggestions() = answer.invite_suggestions();
  // The suggestions are already in `response`, so the call succeeds even if applying the updates
  // fails.
  context_->UpdateFromNetwork(answer.updates(), Source::PARTIAL);
  return true;
}

}  // namespace syncer
