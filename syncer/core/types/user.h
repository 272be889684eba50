// A person known to the replica, the signed-in user among them. Keeps no list in the store: a
// written user refreshes the person's search entry, and the signed-in user's own object carries
// the times up to which the signal feed has been seen and read. Stateless; the hook runs under the
// store's write lock.

#pragma once

#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class User : public KnownType<syncer::User> {
 public:
  proto::id::Type type() const override { return proto::id::USER; }

  // Keeps the kind and affinity of the person's search entry, if any. A new seen time may change
  // the unseen count, and a later read time empties "Signal/unread".
  void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                          Changes* changes) const override;
};

}  // namespace syncer::types
