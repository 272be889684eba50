// The configuration of an embeddable live element. The store keeps "ElementConfig/all", in id
// order, without deleted or disabled configs; each has a search entry. Not checksummed. Stateless;
// the hooks run under the store's write lock and add to its batch.

#pragma once

#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class ElementConfig : public KnownType<syncer::ElementConfig> {
 public:
  proto::id::Type type() const override { return proto::id::ELEMENT_CONFIG; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                          Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
  // Nothing: element configs are not checksummed.
  void UpdateChecksum(db::WriteBatch*, const Message&, Checksum*) const override {}
};

}  // namespace syncer::types
