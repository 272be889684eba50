// A stored record of the CRM service that documents embed. Keeps no list and no in-memory state,
// and takes no part in the checksums. Stateless.

#pragma once

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class OrbisphereRecord : public KnownType<syncer::OrbisphereRecord> {
 public:
  proto::id::Type type() const override { return proto::id::ORBISPHERE_RECORD; }

  // Nothing: CRM records are not checksummed.
  void UpdateChecksum(db::WriteBatch*, const Message&, Checksum*) const override {}
};

}  // namespace syncer::types
