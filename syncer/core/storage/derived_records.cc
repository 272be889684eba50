// After a repair, which keeps every record that it can read but not how they fit together: the
// edit markers and the checksum tree are derived again from the objects and cells that survived,
// as the write path derives them, and what no longer parses is removed.

#include <memory>
#include <optional>
#include <string>

#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

constexpr char OBJECT_FAMILY_[] = "object/";
constexpr char CHUNK_FAMILY_[] = "chunk/";
// The records that the objects and cells decide alone. The root markers and the checksummed set
// are the service's word, and stay.
constexpr const char* DERIVED_FAMILIES_[] = {
    "dirty/", "dchunk/", "checksum/object/", "checksum/group/", "checksum/root/", "checksum/row/"};

db::PrefixScan::Settings WholeFamily(const db::Snapshot& snapshot) {
  db::PrefixScan::Settings settings;
  settings.fill_cache = false;
  settings.snapshot = &snapshot;
  return settings;
}

// The id that an object key names: what follows the kind's part of it.
std::string IdOfObjectKey(const leveldb::Slice& rest) {
  const std::string text = rest.ToString();
  const std::size_t slash = text.find('/');
  return slash == std::string::npos ? std::string() : text.substr(slash + 1);
}

}  // namespace

bool Storage::RebuildMarkersAndChecksums() {
  Pass pass(this);
  db::WriteBatch& batch = *pass.batch();
  std::unique_ptr<db::Snapshot> snapshot = db_->NewSnapshot();

  // Deleted first, so that the accounting below starts from nothing: the checksums read their
  // records through the batch and the store, and no delete comes after a put.
  for (const char* family : DERIVED_FAMILIES_) {
    if (!pass.DeleteFamily(family, snapshot.get())) return false;
  }

  // A repair reads logs without their checksums, and may bring back a record that is no object:
  // it goes, as the damage took what it held.
  int unreadable = 0;
  for (db::PrefixScan scan(*db_, OBJECT_FAMILY_, WholeFamily(*snapshot)); scan.Valid();
       scan.Next()) {
    const std::string id = IdOfObjectKey(scan.rest());
    // A key that its id would not give holds no object of that id.
    const std::optional<std::string> key = FindObjectKey(id);
    if (!key || leveldb::Slice(*key) != scan.key()) continue;
    const std::unique_ptr<Type> handler = Type::Get(leveldb::Slice(id));
    const std::unique_ptr<Message> object = handler->New();
    if (!object) continue;
    if (!db_->ParseRecord(scan.key(), scan.value(), object.get())) {
      batch.Delete(scan.key());
      ++unreadable;
    } else if (handler->dirty(*object) || handler->pending(*object)) {
      batch.Put(DirtyKey(id), leveldb::Slice());
    } else if (!ID::IsTempId(id)) {
      handler->UpdateChecksum(&batch, *object, checksum_);
    }
    if (!pass.Step()) return false;
  }

  for (db::PrefixScan scan(*db_, CHUNK_FAMILY_, WholeFamily(*snapshot)); scan.Valid();
       scan.Next()) {
    const auto [thread_id, row_id] = SplitChunkRest(scan.rest());
    CellChunk chunk;
    if (!db_->ParseRecord(scan.key(), scan.value(), &chunk)) {
      batch.Delete(scan.key());
      ++unreadable;
    } else if (HasDirtyOrPendingCell(chunk)) {
      batch.Put(DirtyChunkKey(thread_id, row_id), leveldb::Slice());
    } else if (!ID::IsTempId(row_id.ToString())) {
      checksum_->UpdateCellChunk(&batch, chunk);
    }
    if (!pass.Step()) return false;
  }

  snapshot.reset();
  if (unreadable > 0) {
    LOG(WARN) << "SYNCER Removed " << unreadable << " objects and rows that do not parse";
  }
  return pass.Commit();
}

}  // namespace syncer
