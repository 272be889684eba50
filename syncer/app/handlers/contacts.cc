// The user's contacts: the device's address book, kept in memory and merged with the imported
// ones; lookups of contacts by address, user and thread; and contacts removed in the store or
// added through the service.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/base/log.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"

namespace syncer {

using proto::users::AddressBookContact;

bool Handlers::SaveDeviceContacts(const proto::handlers::SaveDeviceContacts_Request& request,
                                  proto::handlers::SaveDeviceContacts_Response*, Changes* changes) {
  // The request is read-only, so each contact is copied into an object of its own, which can then
  // be shared without tying it to the request's lifetime.
  std::vector<std::shared_ptr<const AddressBookContact>> contacts;
  contacts.reserve(request.contacts_size());
  for (const AddressBookContact& contact : request.contacts()) {
    contacts.push_back(std::make_shared<const AddressBookContact>(contact));
  }
  // Has to come before the next line, which moves the list away and with it the count.
  LOG(INFO) << "Saving " << contacts.size() << " device contacts";
  db_->local_indexes()->SetDeviceContacts(std::move(contacts), storage(), changes);
  return true;
}

bool Handlers::AddressBookContactGet(const proto::handlers::AddressBookContactGet_Request& request,
                                     proto::handlers::AddressBookContactGet_Response* response,
                                     Changes*) {
  // An address without a contact adds nothing, so the answer can be shorter than the request and
  // its positions need not match. Two found out of three asked give two contacts, with no gap for
  // the third.
  for (const std::string& info : request.infos()) {
    // Declared inside the loop so that each lookup starts from an empty contact.
    AddressBookContact contact;
    if (db_->local_indexes()->GetAddressBookContact(info, &contact)) {
      *response->add_contacts() = std::move(contact);
    }
  }
  return true;
}

bool Handlers::ContactGet(const proto::handlers::ContactGet_Request& request,
                          proto::handlers::ContactGet_Response* response, Changes*) {
  // The user id is tried first, and a thread id counts only when the request has no user id. A
  // user without a contact does not fall back to the thread.
  std::optional<std::string> contact_id;
  if (request.has_user_id()) {
    contact_id = db_->autocomplete()->GetContactIdForUserId(request.user_id());
  } else if (request.has_thread_id()) {
    contact_id = db_->autocomplete()->GetContactIdForThreadId(request.thread_id());
  }
  // Finding no contact is an ordinary answer: the id stays unset and the call still succeeds, so
  // the caller must check the field.
  if (contact_id) response->set_contact_id(*std::move(contact_id));
  return true;
}

bool Handlers::RemoveContact(const proto::handlers::RemoveContact_Request& request,
                             proto::handlers::RemoveContact_Response*, Changes* changes) {
  std::optional<Contact> contact = Load<Contact>(request.contact_id(), /*follow_temp_ids=*/true);
  if (!contact) return false;
  // The contact is flagged and written back, not erased, which leaves a record to carry the marked
  // change.
  contact->set_deleted(true);
  MarkDirty(&*contact, {Contact::kDeletedFieldNumber});
  return storage().Write(*contact, changes);
}

// Adding goes through the service and needs a sync context. Nothing is stored here directly: the
// contacts come back as updates in the service's answer.
bool Handlers::AddContacts(const proto::handlers::AddContacts_Request& request,
                           proto::handlers::AddContacts_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::AddContactsRequest add;
  *add.mutable_infos() = request.infos();
  if (request.has_source()) add.set_source(request.source());
  proto::api::AddContactsResponse answer;
  // There are two ways to fail: the exchange itself, caught here, and an answer that arrives but
  // carries an error, caught next. Neither applies any updates.
  if (!context_->api()->AddContacts(add, &answer)) return false;
  if (answer.has_error()) {
    LOG(WARN) << "The service refused to add contacts: " << answer.error().message();
    return false;
  }
  context_->UpdateFromNetwork(answer.updates(), Source::PARTIAL);
  return true;
}

}  // namespace syncer
