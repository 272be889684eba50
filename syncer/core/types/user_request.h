// A request addressed to the signed-in user. The store keeps "UserRequest/all", oldest creation
// time first, with the requests that are neither deleted nor answered. Stateless; the hook runs
// under the store's write lock and adds to its batch.

#pragma once

#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class UserRequest : public KnownType<syncer::UserRequest> {
 public:
  proto::id::Type type() const override { return proto::id::USER_REQUEST; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

}  // namespace syncer::types
