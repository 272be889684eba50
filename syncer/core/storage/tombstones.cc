// Group tombstones from the service: the objects of one kind that belong to one root are gone,
// all of them or those below a sequence. Only what the checksums hold is deleted, since the
// service tombstones only what it knows the replica to have; local edits of such objects go too.
// Each object, and each pass of spreadsheet rows, is a write of its own.

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/index.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// "abc" for one id, "abc...xyz" for more.
std::string DescribeIds(const std::vector<std::string>& ids) {
  if (ids.size() == 1) return ids.front();
  return ids.front() + "..." + ids.back();
}

}  // namespace

bool Storage::Tombstone(const proto::id::GroupTombstone& tombstone, Changes* changes) {
  ScopedLock lock(this);
  db::WriteBatch batch;
  WriteState state(this, &batch);
  const proto::id::Type kind = tombstone.group_id_type();
  if (kind == proto::id::CELL_SECTION) return TombstoneCellSections(tombstone, changes);
  // Objects of kinds without a key form are never stored.
  if (!HasObjectKey(kind)) return true;
  const std::unique_ptr<Type> handler = Type::Get(kind);
  const std::unique_ptr<Message> object = handler->New();
  if (!object) return true;

  const std::int64_t start = timestamp();
  std::vector<std::string> deleted;
  Index index(db_);
  bool all_written = true;
  // The editor's new sections go with the rest of their root.
  for (const std::string& prefix : RootObjectIdPrefixes(kind, tombstone.root_id())) {
    db::PrefixScan::Settings settings;
    settings.fill_cache = false;
    for (db::PrefixScan scan(*db_, ObjectKey(kind, prefix), settings); scan.Valid(); scan.Next()) {
      object->Clear();
      if (!db_->ParseRecord(scan.key(), scan.value(), object.get())) continue;
      // A damaged record may name another id, whose records are not this one's to delete.
      if (ObjectKey(kind, handler->id(*object)) != scan.key()) continue;
      if (!TombstoneObject(tombstone, *handler, *object, &deleted, &index, changes)) {
        all_written = false;
      }
    }
  }

  if (!deleted.empty()) {
    const double elapsed_ms = static_cast<double>(timestamp() - start) / 1000;
    LOG(DATA) << "TOMBSTONE " << deleted.size() << " (" << DescribeIds(deleted) << ") in "
              << elapsed_ms << "ms";
  }
  return all_written;
}

bool Storage::TombstoneObject(const proto::id::GroupTombstone& tombstone, const Type& handler,
                              const Message& object, std::vector<std::string>* deleted,
                              Index* index, Changes* changes) {
  // Another root may share the three characters.
  if (handler.root_id(object) != tombstone.root_id()) return true;
  if (tombstone.tombstone_type() == proto::id::GroupTombstone::MAX_SEQUENCE &&
      handler.sequence(object) >= tombstone.sequence()) {
    return true;
  }

  DiscardWrite();
  db::WriteBatch* batch = write_state()->batch();
  // An object that the checksums do not hold is not the service's to tombstone.
  if (!checksum_->Tombstone(batch, handler, object)) {
    DiscardWrite();
    return true;
  }
  const std::string id = handler.id(object);
  deleted->push_back(id);
  handler.UpdateIndexes(batch, this, index, local_indexes_->user_id(), object, /*remove=*/true,
                        changes);
  handler.UpdateParcels(batch, this, object, /*remove=*/true, changes);
  batch->Delete(ObjectKey(id));
  batch->Delete(DirtyKey(id));
  return CommitWrite(changes);
}

bool Storage::TombstoneCellSections(const proto::id::GroupTombstone& tombstone, Changes* changes) {
  if (tombstone.tombstone_type() != proto::id::GroupTombstone::ALL) {
    LOG(ERROR) << "Received non-ALL GroupTombstone for cell sections";
    return true;
  }
  const std::string& thread_id = tombstone.root_id();
  db::WriteBatch* batch = write_state()->batch();
  std::size_t rows_total = 0;
  bool written = true;
  std::set<std::string> rows;
  for (bool more = true; more;) {
    rows.clear();
    if (!checksum_->TombstoneCellChunks(batch, thread_id, &rows, &more)) {
      DiscardWrite();
      break;
    }
    for (const std::string& row_id : rows) {
      batch->Delete(ChunkKey(thread_id, row_id));
      batch->Delete(DirtyChunkKey(thread_id, row_id));
    }
    // The next pass would find the same buckets again: stop at the first failure.
    if (!CommitWrite(changes)) {
      written = false;
      break;
    }
    rows_total += rows.size();
  }

  if (rows_total > 0) LOG(DATA) << "TOMBSTONE " << rows_total << " ROWS  (" << thread_id << ")";
  return written;
}

}  // namespace syncer
