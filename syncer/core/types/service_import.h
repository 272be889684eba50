// A set of address-book contacts imported from an outside service. Keeps no list in the store; the
// local indexes hold a shared copy of every stored import, deleted ones too, from which they build
// the address-book lists. Stateless.

#pragma once

#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class ServiceImport : public KnownType<syncer::ServiceImport> {
 public:
  proto::id::Type type() const override { return proto::id::SERVICE_IMPORT; }

  // Replaces the held imports with every stored one and rebuilds the address-book lists. Reads the
  // store with no lock held, then holds the local indexes' lock. `changes` may be null.
  void InitializeLocalIndexes(Storage* storage, LocalIndexes* indexes,
                              Changes* changes) const override;
  // Nothing: at start-up the database calls InitializeLocalIndexes itself, once search is built.
  void InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                         const Payload& payload) const override;
};

}  // namespace syncer::types
