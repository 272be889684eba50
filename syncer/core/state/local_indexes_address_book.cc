// The address book: the contacts of the stored imports and of the device, merged into one entry per
// person, listed by affinity and offered to search.
//
// Two contacts are one person when they share an e-mail address or, failing that, a phone number.
// A contact with an address that an import reports as known already (a user of the service) is
// left out, since the user is listed as such.

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "proto/autocomplete.pb.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/store_reader.h"
#include "syncer/core/state/affinity_order.h"
#include "syncer/core/state/local_indexes.h"

namespace syncer {

namespace {

using AddressBookContact = LocalIndexes::AddressBookContact;

// Appends what `to` lacks and leaves the rest in place, so a contact's first address stays first
// and can serve as its id.
void AddMissing(const google::protobuf::RepeatedPtrField<std::string>& from,
                google::protobuf::RepeatedPtrField<std::string>* to) {
  for (const std::string& value : from) {
    if (std::find(to->begin(), to->end(), value) == to->end()) *to->Add() = value;
  }
}

// Higher affinity first, then by name.
bool SortsBefore(const std::shared_ptr<AddressBookContact>& a,
                 const std::shared_ptr<AddressBookContact>& b) {
  // Asked both ways round, so that the name decides only between contacts of which neither ranks
  // higher.
  if (local_indexes::HigherAffinity(a->affinity(), b->affinity())) return true;
  if (local_indexes::HigherAffinity(b->affinity(), a->affinity())) return false;
  return a->name() < b->name();
}

bool HasAddressAt(const AddressBookContact& contact, const std::vector<std::string>& domains) {
  return std::any_of(contact.emails().begin(), contact.emails().end(), [&](const auto& email) {
    return std::any_of(domains.begin(), domains.end(), [&](const std::string& domain) {
      return email.find(domain) != std::string::npos;
    });
  });
}

}  // namespace

bool LocalIndexes::GetAddressBookContact(const std::string& key,
                                         AddressBookContact* contact) const {
  const Lock lock(&lock_);
  const auto found = address_book_keys_.find(key);
  if (found == address_book_keys_.end()) return false;
  *contact = *found->second;
  return true;
}

void LocalIndexes::SetDeviceContacts(
    std::vector<std::shared_ptr<const AddressBookContact>> contacts, const StoreReader& store,
    Changes* changes) {
  // RebuildAddressBookIndexes takes this lock again while it is held here, so the code relies on a
  // Mutex that its holder may lock twice.
  const Lock lock(&lock_);
  device_contacts_ = std::move(contacts);
  RebuildAddressBookIndexes(store, changes);
}

void LocalIndexes::SetServiceImports(std::vector<std::shared_ptr<const ServiceImport>> imports,
                                     const StoreReader& store, Changes* changes) {
  const Lock lock(&lock_);
  service_imports_ = std::move(imports);
  RebuildAddressBookIndexes(store, changes);
}

void LocalIndexes::RebuildAddressBookIndexes(const StoreReader& store, Changes* changes) {
  const Lock lock(&lock_);
  // Known addresses are gathered from all imports before the first merge, so one import's report
  // also keeps out contacts of the others and of the device.
  std::set<std::string> known_emails;
  for (const auto& import : service_imports_) {
    known_emails.insert(import->existing_contact_emails().begin(),
                        import->existing_contact_emails().end());
  }

  // Both are cleared together because they share their contacts: a key left behind would draw new
  // contacts into an old entry that the list no longer holds.
  address_book_keys_.clear();
  address_book_contacts_.clear();
  for (const auto& import : service_imports_) {
    for (const AddressBookContact& contact : import->contacts()) {
      MergeAddressBookContact(contact, known_emails);
    }
  }
  // Imports went first, so where a device contact joins one of theirs, the import's affinity
  // stays, as does its name unless the device's is longer.
  for (const auto& contact : device_contacts_) MergeAddressBookContact(*contact, known_emails);
  std::stable_sort(address_book_contacts_.begin(), address_book_contacts_.end(), SortsBefore);

  const std::vector<std::string> domains = CompanyDomains(store);
  auto by_affinity = std::make_shared<Ids>();
  auto site = std::make_shared<Ids>();
  // Ids wait until merging is done: a contact that began with only a number may have gained an
  // address, which is then its id.
  for (const auto& contact : address_book_contacts_) {
    // Every merged contact has an address or a number.
    contact->set_id(contact->emails_size() > 0 ? contact->emails(0) : contact->phone_numbers(0));
    by_affinity->push_back(contact->id());
    // With no domain to compare with, as when the company cannot be read, the site list takes
    // everyone.
    if (domains.empty() || HasAddressAt(*contact, domains)) site->push_back(contact->id());
  }
  HoldIndex(ADDRESS_BOOK_AFFINITY_, std::move(by_affinity));
  HoldIndex(ADDRESS_BOOK_SITE_, std::move(site));

  // Search finds a person by the contacts that their addresses and numbers lead to.
  std::unordered_set<const AddressBookContact*> offered;
  for (const auto& [key, contact] : address_book_keys_) {
    // A contact stands under each of its keys: one with two addresses and a number can come up
    // three times here, and is added on the first.
    if (!offered.insert(contact.get()).second) continue;
    autocomplete_.AddEntry(autocomplete::ADDRESS_BOOK_CONTACT, contact->id(), contact->name(),
                           /*hidden=*/false, /*detail=*/"", contact->affinity());
  }

  if (changes) {
    changes->ReloadIndex(ADDRESS_BOOK_AFFINITY_);
    changes->ReloadIndex(ADDRESS_BOOK_SITE_);
  }
}

void LocalIndexes::MergeAddressBookContact(const AddressBookContact& contact,
                                           const std::set<std::string>& known_emails) {
  std::shared_ptr<AddressBookContact> target;
  for (const std::string& email : contact.emails()) {
    // One known address is enough to leave the contact out, even when an earlier address has
    // matched an entry.
    if (known_emails.contains(email)) return;
    // The last address that leads somewhere decides.
    if (const auto found = address_book_keys_.find(email); found != address_book_keys_.end()) {
      target = found->second;
    }
  }
  // Numbers count only when no address led anywhere, and here the first match decides.
  if (!target) {
    for (const std::string& phone : contact.phone_numbers()) {
      if (const auto found = address_book_keys_.find(phone); found != address_book_keys_.end()) {
        target = found->second;
        break;
      }
    }
  }

  if (target) {
    AddMissing(contact.emails(), target->mutable_emails());
    AddMissing(contact.phone_numbers(), target->mutable_phone_numbers());
    // The longer name wins, measured in bytes: "Ann" gives way to "Ann Lee", and at equal length
    // the earlier one stays.
    if (target->name().size() < contact.name().size()) target->set_name(contact.name());
  } else {
    if (contact.emails().empty() && contact.phone_numbers().empty()) return;
    // A contact without a name can add to an entry found above, but starts none.
    if (contact.name().empty()) return;
    // A copy, since merging edits it and the held sources must stay as they came for the next
    // rebuild.
    target = std::make_shared<AddressBookContact>(contact);
    address_book_contacts_.push_back(target);
  }

  // Merged contacts need this too: an address just added must lead to the entry, so that the next
  // contact with it can join.
  for (const std::string& email : target->emails()) address_book_keys_[email] = target;
  for (const std::string& phone : target->phone_numbers()) address_book_keys_[phone] = target;
}

std::vector<std::string> LocalIndexes::CompanyDomains(const StoreReader& store) const {
  const std::optional<User> user = store.Load<User>(user_id_);
  if (!user || user->company_id().empty()) return {};
  const std::optional<Company> company = store.Load<Company>(user->company_id());
  if (!company) return {};

  std::vector<std::string> domains;
  if (company->has_domain()) domains.push_back("@" + company->domain());
  for (const std::string& domain : company->additional_domains()) domains.push_back("@" + domain);
  return domains;
}

}  // namespace syncer
