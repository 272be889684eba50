// Rewriting one root's records from part checksums that the storage collected, when the service
// asks for it, and the group data of a single-object load.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/checksum/records.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"

namespace syncer {
namespace {

using checksum::PutRecord;
using checksum::ReadRecord;

// The markers and metadata that the service gave for the group's old contents.
void ClearMarkers(ChecksumValue* group) {
  group->clear_load_object_marker_sequence();
  group->clear_checksum_marker_sequence();
  group->clear_load_object_metadata_index();
  group->clear_checksum_metadata_index();
  group->clear_root_metadata();
}

}  // namespace

bool Checksum::RebuildRootChecksums(const std::string& root_id, std::set<proto::id::Type> kinds,
                                    const std::map<std::string, std::uint64_t>& part_checksums,
                                    const std::map<std::string, std::uint64_t>& row_checksums,
                                    bool clear_marker_sequences, Changes* changes) {
  // A listed kind with nothing left gets a group of hash 0.
  std::map<int, std::uint64_t> groups;
  for (const proto::id::Type kind : kinds) groups[kind] = 0;
  std::uint64_t root_hash = 0;
  db::WriteBatch batch;

  for (const auto& [id, part_checksum] : part_checksums) {
    ChecksumValue record;
    record.set_hash(part_checksum);
    PutRecord(&batch, ChecksumObjectKey(id), record);
    root_hash ^= part_checksum;
    groups[ID::Type(id)] ^= part_checksum;
  }

  for (const auto& [row_id, row_checksum] : row_checksums) {
    // Rows share buckets, so the bucket is read through the batch that earlier rows changed.
    const std::string key = ChecksumRowKey(root_id, row_id);
    RowChecksums bucket;
    ReadRecord(*db_, &batch, key, &bucket);
    RowChecksum* entry = nullptr;
    for (RowChecksum& candidate : *bucket.mutable_checksums()) {
      if (candidate.row_id() == row_id) entry = &candidate;
    }
    if (entry == nullptr) {
      entry = bucket.add_checksums();
      entry->set_row_id(row_id);
    }
    entry->set_checksum(row_checksum);
    PutRecord(&batch, key, bucket);
    root_hash ^= row_checksum;
    groups[proto::id::CELL_SECTION] ^= row_checksum;
  }

  for (const auto& [kind, hash] : groups) {
    const std::string key = ChecksumGroupKey(root_id, kind);
    ChecksumValue group;
    ReadRecord(*db_, &batch, key, &group);
    if (clear_marker_sequences) ClearMarkers(&group);
    group.set_hash(hash);
    PutRecord(&batch, key, group);
  }

  ChecksumValue root;
  root.set_hash(root_hash);
  ChecksumValue stored;
  if (ReadRecord(*db_, &batch, ChecksumRootKey(root_id), &stored)) {
    if (stored.deleted()) root.set_deleted(true);
    if (stored.is_guest()) root.set_is_guest(true);
  }
  PutRecord(&batch, ChecksumRootKey(root_id), root);
  batch.Put(ChecksumFreshKey(root_id), "");

  return CheckWriteStatus(db_->Write({}, &batch), changes);
}

void Checksum::FillObjectRequest(const std::string& id, proto::api::ObjectRequest* request) const {
  request->set_id(id);
  const db::Snapshot snapshot = db_->GetSnapshot();
  db::ReadOptions options;
  options.set_snapshot(snapshot);
  AddGroupData(id, options, request);
}

}  // namespace syncer
