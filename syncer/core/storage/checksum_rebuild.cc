// The service's request to rebuild a root's checksums from what the replica holds: the part
// checksums of the root's objects of the listed kinds and of its spreadsheet rows are collected
// from one snapshot, and the checksums rewrite the root's records from them in one write.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using PartChecksums = std::map<std::string, std::uint64_t>;

// Only the kinds below 62 are grouped under a root by their ids; CRM records take no part.
bool IsRebuiltKind(proto::id::Type kind) {
  return kind != proto::id::ORBISPHERE_RECORD && HasObjectKey(kind);
}

db::PrefixScan::Settings Scan(const db::Snapshot& snapshot) {
  db::PrefixScan::Settings settings;
  settings.fill_cache = false;
  settings.snapshot = &snapshot;
  return settings;
}

// The part checksum of every object of the kind that the root holds, the editor's new sections
// included.
void CollectObjects(db::DB& db, const db::Snapshot& snapshot, const Type& handler,
                    const std::string& root_id, PartChecksums* part_checksums) {
  const std::unique_ptr<google::protobuf::Message> object = handler.New();
  if (!object) return;
  for (const std::string& prefix : RootObjectIdPrefixes(handler.type(), root_id)) {
    for (db::PrefixScan scan(db, ObjectKey(handler.type(), prefix), Scan(snapshot)); scan.Valid();
         scan.Next()) {
      object->Clear();
      // One that does not parse is damage, whose checksum is not the object's.
      if (!db.ParseRecord(scan.key(), scan.value(), object.get())) continue;
      const std::string id = handler.id(*object);
      // A damaged record may name another id, which is not stored.
      if (ObjectKey(handler.type(), id) != scan.key()) continue;
      if (handler.root_id(*object) == root_id) {
        (*part_checksums)[id] = handler.part_checksum(*object);
      }
    }
  }
}

// One checksum per stored row of the thread: the XOR of its cells that the service has named.
void CollectRows(db::DB& db, const db::Snapshot& snapshot, const std::string& thread_id,
                 PartChecksums* row_checksums) {
  const std::unique_ptr<Type> handler = Type::Get(proto::id::CELL_SECTION);
  for (db::PrefixScan scan(db, ChunkKey(thread_id), Scan(snapshot)); scan.Valid(); scan.Next()) {
    CellChunk chunk;
    if (!db.ParseRecord(scan.key(), scan.value(), &chunk)) continue;
    for (const CellChunk::Row& row : chunk.rows()) {
      std::uint64_t checksum = 0;
      for (const CellChunk::Cell& cell : row.cells()) {
        if (ID::IsTempId(cell.cell_section().id())) continue;
        checksum ^= handler->part_checksum(cell.cell_section());
      }
      (*row_checksums)[row.row_id()] = checksum;
    }
  }
}

}  // namespace

bool Storage::RebuildChecksumsForRoot(const proto::id::RebuildChecksumsForRoot& request,
                                      Changes* changes) {
  ScopedLock lock(this);
  db::WriteBatch batch;  // Stays empty: the checksums write their own.
  WriteState state(this, &batch);
  const std::unique_ptr<db::Snapshot> snapshot = db_->NewSnapshot();

  const std::string& root_id = request.root_id();
  PartChecksums part_checksums;
  std::set<proto::id::Type> kinds;
  for (const int number : request.group_id_types()) {
    const auto kind = static_cast<proto::id::Type>(number);
    if (!IsRebuiltKind(kind)) continue;
    kinds.insert(kind);
    const std::unique_ptr<Type> handler = Type::Get(kind);
    CollectObjects(*db_, *snapshot, *handler, root_id, &part_checksums);
  }
  PartChecksums row_checksums;
  if (request.cell_sections()) CollectRows(*db_, *snapshot, root_id, &row_checksums);

  return checksum_->RebuildRootChecksums(root_id, kinds, part_checksums, row_checksums,
                                         request.clear_marker_sequences(), changes);
}

}  // namespace syncer
