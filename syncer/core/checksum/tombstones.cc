// Taking objects and spreadsheet rows out of the tree when the service tombstones a group. The
// caller discards the batch when an operation answers false, so a removal whose records are
// missing changes nothing.

#include <google/protobuf/message.h>

#include <cstdint>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/checksum/records.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"

namespace syncer {
namespace {

using checksum::PutRecord;
using checksum::ReadRecord;

// A pass ends with the bucket whose rows take it beyond this many, which bounds the batch that
// one tombstone of a large spreadsheet makes.
constexpr int MAX_ROWS_PER_PASS_ = 100;

// Takes `hash` out of a group or root record. False when there is none.
bool XorRecord(db::DB& db, db::WriteBatch* batch, const std::string& key, std::uint64_t hash) {
  ChecksumValue record;
  if (!ReadRecord(db, batch, key, &record)) return false;
  record.set_hash(record.hash() ^ hash);
  PutRecord(batch, key, record);
  return true;
}

}  // namespace

bool Checksum::Tombstone(db::WriteBatch* batch, const Type& type, const Message& object) {
  const std::string id = type.id(object);
  const std::string root_id = type.root_id(object);
  if (ID::IsTempId(id) || id.empty() || root_id.empty()) return false;

  const std::string object_key = ChecksumObjectKey(id);
  ChecksumValue record;
  if (!ReadRecord(*db_, batch, object_key, &record)) return false;
  batch->Delete(object_key);
  return XorRecord(*db_, batch, ChecksumGroupKey(root_id, ID::Type(id)), record.hash()) &&
         XorRecord(*db_, batch, ChecksumRootKey(root_id), record.hash());
}

bool Checksum::TombstoneCellChunks(db::WriteBatch* batch, const std::string& root_id,
                                   std::set<std::string>* row_ids, bool* more) {
  *more = false;
  if (root_id.empty()) return false;

  std::uint64_t delta = 0;
  int count = 0;
  for (db::PrefixScan scan(*db_, ChecksumRowPrefix(root_id), {.fill_cache = false}); scan.Valid();
       scan.Next()) {
    // Read through the batch: a bucket that it deletes already is not counted twice.
    RowChecksums bucket;
    if (!ReadRecord(*db_, batch, scan.key(), &bucket)) continue;
    for (const RowChecksum& row : bucket.checksums()) {
      delta ^= row.checksum();
      row_ids->insert(row.row_id());
    }
    count += bucket.checksums_size();
    batch->Delete(scan.key());
    if (count > MAX_ROWS_PER_PASS_) {
      *more = true;
      break;
    }
  }

  return XorRecord(*db_, batch, ChecksumGroupKey(root_id, proto::id::CELL_SECTION), delta) &&
         XorRecord(*db_, batch, ChecksumRootKey(root_id), delta);
}

}  // namespace syncer
