// The handler of documents: requests each document's thumbnail, keeps the in-memory map from
// document to thread and the table flags of search, and moves a new document's section list to
// its server id. Documents have no index entries of their own.

#pragma once

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class Document : public KnownType<syncer::Document> {
 public:
  proto::id::Type type() const override { return proto::id::DOCUMENT; }

  void UpdateParcels(db::WriteBatch* batch, Storage* storage, const Message& msg, bool remove,
                     Changes* changes) const override;
  void UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message& stored,
                          const std::string& temp_id, const std::string& server_id,
                          Changes* changes) const override;
  void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                          Changes* changes) const override;
  void InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                         const Payload& payload) const override;
};

}  // namespace syncer::types
