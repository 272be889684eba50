// Contacts: "Contact/affinity" in the store, the person's search entry, and the in-memory lists
// that are recomputed from every stored contact after each write of one.

#include "syncer/core/types/contact.h"

#include <memory>
#include <vector>

#include "syncer/core/base/clock.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer::types {

namespace {

constexpr const char* AFFINITY_INDEX_ = "Contact/affinity";

}  // namespace

void Contact::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                            const Message& msg, bool remove, Changes* changes) const {
  const syncer::Contact& contact = Cast(msg);
  const bool gone = remove || contact.deleted() || contact.disabled() || contact.robot();
  UpdateIndexEntry(batch, changes, AFFINITY_INDEX_, contact.id(), contact.affinity(), gone);
}

void Contact::UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                                 Changes*) const {
  const syncer::Contact& contact = Cast(msg);
  Autocomplete& search = indexes->autocomplete();
  if (const std::optional<syncer::User> user = storage->Load<syncer::User>(contact.user_id())) {
    search.AddContactUser(*user, contact);
  } else {
    search.UpdateContact(contact);
  }
}

void Contact::InitializeLocalIndexes(Storage* storage, LocalIndexes* indexes,
                                     Changes* changes) const {
  // A contact whose last direct message is exactly a day old is still recent.
  const std::int64_t cutoff = timestamp() - RECENT_USEC_;
  auto recent = std::make_shared<std::vector<std::string>>();
  auto site_invite = std::make_shared<std::vector<std::string>>();
  storage->ReadType(proto::id::CONTACT, [&](const leveldb::Slice&, const Message& msg) {
    const syncer::Contact& contact = Cast(msg);
    if (contact.deleted()) return;
    if (contact.last_direct_message_usec() >= cutoff) recent->push_back(contact.id());
    if (contact.site_invite_candidate()) site_invite->push_back(contact.id());
  });
  indexes->SetIndex("Contact/recent", changes, recent);
  indexes->SetIndex("Contact/siteInvite", changes, site_invite);
  indexes->RebuildContactIndexes(*storage, changes);
}

void Contact::AddIndexChanges(const Message& msg, Changes* changes) const {
  changes->AddIndexEntry(AFFINITY_INDEX_, Cast(msg).id(), /*in_place=*/true);
}

}  // namespace syncer::types
