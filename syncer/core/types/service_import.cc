// The local indexes' copy of the stored service imports, behind the address-book lists.

#include "syncer/core/types/service_import.h"

#include <memory>
#include <utility>
#include <vector>

#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer::types {

void ServiceImport::InitializeLocalIndexes(Storage* storage, LocalIndexes* indexes,
                                           Changes* changes) const {
  // Shared, so that a reader of the old list keeps the copies it took.
  std::vector<std::shared_ptr<const syncer::ServiceImport>> imports;
  storage->ReadType(proto::id::SERVICE_IMPORT, [&](const leveldb::Slice&, const Message& msg) {
    imports.push_back(std::make_shared<syncer::ServiceImport>(Cast(msg)));
  });
  indexes->SetServiceImports(std::move(imports), *storage, changes);
}

void ServiceImport::InitializeLocalIndexesFromPayload(Storage*, LocalIndexes*,
                                                      const Payload&) const {}

}  // namespace syncer::types
