// A person the signed-in user deals with. The store keeps "Contact/affinity", largest affinity
// first, without deleted, disabled or robot contacts. In memory a contact gives its person a search
// entry, and the contacts together make "Contact/recent" (a direct message within the last day),
// "Contact/siteInvite" and the lists that follow from the user's company. Stateless; the hooks run
// under the store's write lock and add to its batch.

#pragma once

#include <cstdint>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class Contact : public KnownType<syncer::Contact> {
 public:
  proto::id::Type type() const override { return proto::id::CONTACT; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  // Reads the contact's person: a stored one is indexed with the contact's affinity, else the
  // contact alone.
  void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                          Changes* changes) const override;
  // Recomputes the in-memory contact lists from every stored contact. `changes` may be null.
  void InitializeLocalIndexes(Storage* storage, LocalIndexes* indexes,
                              Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;

  // How recent a direct message keeps a contact in "Contact/recent".
  static constexpr std::int64_t RECENT_USEC_ = 86'400'000'000;
};

}  // namespace syncer::types
