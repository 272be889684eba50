// Keeping the tree in step with the clean copies that the store writes. Each operation reads the
// records it changes through the caller's batch and puts the new ones into it, so that the tree
// changes in the same write as the objects, and two objects of one root in one write both count.

#include <google/protobuf/message.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/checksum/records.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"

namespace syncer {
namespace {

using checksum::PutRecord;
using checksum::ReadRecord;

// The first condition that keeps an object out of the tree, or null. An object from the service
// can break any of them, so they are refused rather than checked.
const char* BrokenCondition(const std::string& id, const std::string& root_id,
                            std::int64_t sequence) {
  if (ID::IsTempId(id)) return "temporary id";
  if (id.empty()) return "empty id";
  if (root_id.empty()) return "empty root id";
  if (sequence == 0) return "sequence 0";
  // A group of no kind would count in its root but be skipped by every reader of the groups.
  if (!proto::id::Type_IsValid(ID::Type(id))) return "id of no kind";
  return nullptr;
}

// An antimatter section carries no content of its own, so its zero checksum is expected.
bool IsAntimatterSection(const Type& type, const google::protobuf::Message& object) {
  if (type.type() != proto::id::SECTION) return false;
  const auto* section = google::protobuf::DynamicCastToGenerated<Section>(&object);
  return section != nullptr && section->is_antimatter_section();
}

}  // namespace

void Checksum::Update(db::WriteBatch* batch, const Type& type, const Message& object) {
  const std::string id = type.id(object);
  const std::string root_id = type.root_id(object);
  const std::int64_t sequence = type.sequence(object);
  const std::uint64_t part_checksum = type.part_checksum(object);
  if (const char* broken = BrokenCondition(id, root_id, sequence)) {
    LOG(ERROR) << "Not checksumming object " << id << " of root " << root_id << ": " << broken;
    return;
  }
  if (part_checksum == 0 && !IsAntimatterSection(type, object)) {
    LOG(ERROR) << "part_checksum for " << id << " is zero";
  }

  const std::string object_key = ChecksumObjectKey(id);
  ChecksumValue record;
  const std::uint64_t delta =
      ReadRecord(*db_, batch, object_key, &record) ? record.hash() ^ part_checksum : part_checksum;
  record.Clear();
  record.set_hash(part_checksum);
  PutRecord(batch, object_key, record);

  UpdateGroupChecksum(batch, root_id, ID::Type(id), delta, sequence,
                      part_checksum == Type::INVALID_CHECKSUM_);

  // The root's flags come from the root object itself; a child's update keeps them.
  const bool is_root = id == root_id;
  ChecksumValue root;
  root.set_hash(part_checksum);
  if (is_root && type.deleted(object)) root.set_deleted(true);
  if (is_root && type.is_guest(object)) root.set_is_guest(true);
  const std::string root_key = ChecksumRootKey(root_id);
  ChecksumValue stored;
  if (ReadRecord(*db_, batch, root_key, &stored)) {
    root.set_hash(stored.hash() ^ delta);
    if (!is_root && stored.deleted()) root.set_deleted(true);
    if (!is_root && stored.is_guest()) root.set_is_guest(true);
  }
  PutRecord(batch, root_key, root);

  batch->Put(ChecksumFreshKey(root_id), "");
}

void Checksum::UpdateCellChunk(db::WriteBatch* batch, const CellChunk& chunk) {
  if (chunk.rows().empty()) return;
  const std::string& thread_id = chunk.thread_id();
  const std::string& row_id = chunk.rows(0).row_id();
  const char* broken = thread_id.empty() ? "empty thread id"
                       : row_id.empty()  ? "empty row id"
                                         : nullptr;
  if (broken != nullptr) {
    LOG(ERROR) << "Not checksumming row " << row_id << " of thread " << thread_id << ": " << broken;
    return;
  }

  // Cells still under temporary ids are not the service's yet.
  std::uint64_t row_checksum = 0;
  std::int64_t max_sequence = 0;
  bool counted = false;
  for (const CellChunk::Row& row : chunk.rows()) {
    for (const CellChunk::Cell& cell : row.cells()) {
      const Section& section = cell.cell_section();
      if (ID::IsTempId(section.id())) continue;
      row_checksum ^= section.part_checksum();
      max_sequence = std::max(max_sequence, section.sequence());
      counted = true;
    }
  }
  if (!counted) return;
  broken = row_checksum == 0 ? "checksum 0" : max_sequence == 0 ? "sequence 0" : nullptr;
  if (broken != nullptr) {
    LOG(ERROR) << "Not checksumming row " << row_id << " of thread " << thread_id << ": " << broken;
    return;
  }

  const std::string bucket_key = ChecksumRowKey(thread_id, row_id);
  RowChecksums bucket;
  ReadRecord(*db_, batch, bucket_key, &bucket);
  auto entry = std::find_if(bucket.mutable_checksums()->begin(), bucket.mutable_checksums()->end(),
                            [&](const RowChecksum& e) { return e.row_id() == row_id; });
  RowChecksum* row = nullptr;
  std::uint64_t delta = row_checksum;
  if (entry != bucket.mutable_checksums()->end()) {
    row = &*entry;
    delta ^= row->checksum();
  } else {
    row = bucket.add_checksums();
    row->set_row_id(row_id);
  }
  row->set_checksum(row_checksum);
  row->set_sequence(std::max(row->sequence(), max_sequence));
  PutRecord(batch, bucket_key, bucket);

  UpdateGroupChecksum(batch, thread_id, proto::id::CELL_SECTION, delta, max_sequence, false);

  const std::string root_key = ChecksumRootKey(thread_id);
  ChecksumValue stored;
  ChecksumValue root;
  root.set_hash(delta);
  if (ReadRecord(*db_, batch, root_key, &stored)) {
    root.set_hash(stored.hash() ^ delta);
    if (stored.has_deleted()) root.set_deleted(stored.deleted());
    if (stored.has_is_guest()) root.set_is_guest(stored.is_guest());
  }
  PutRecord(batch, root_key, root);
}

void Checksum::UpdateGroupChecksum(db::WriteBatch* batch, const std::string& root_id,
                                   proto::id::Type kind, std::uint64_t delta, std::int64_t sequence,
                                   bool clear_markers) {
  const std::string key = ChecksumGroupKey(root_id, kind);
  ChecksumValue group;
  if (!ReadRecord(*db_, batch, key, &group)) {
    group.set_hash(delta);
    group.set_sequence(sequence);
    PutRecord(batch, key, group);
    return;
  }
  group.set_hash(group.hash() ^ delta);
  group.set_sequence(std::max(group.sequence(), sequence));
  // An invalidated object is to be fetched again: the group's markers no longer describe it.
  if (clear_markers) {
    group.clear_load_object_marker_sequence();
    group.clear_checksum_marker_sequence();
    group.clear_load_object_metadata_index();
    group.clear_checksum_metadata_index();
  }
  PutRecord(batch, key, group);
}

}  // namespace syncer
