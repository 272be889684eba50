// Local document snapshots: earlier local states of a document that the editor can show again.
// Every snapshot of every document counts against one byte budget; the metadata records list
// them oldest first across documents, so that eviction reads only those, and the total record
// keeps the sum of their sizes. The records of one snapshot are written and deleted together.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/decimal.h"
#include "syncer/core/base/log.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/network_delegate.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

constexpr std::string_view SNAPSHOTS_PREFIX_ = "local-document-snapshots/";

// The snapshot that a metadata record names, if the record parses and names one: a damaged
// record must not make eviction delete a record of another family.
bool ParseMetadata(const leveldb::Slice& value, LocalDocumentSnapshotMetadata* metadata) {
  return metadata->ParsePartialFromArray(value.data(), static_cast<int>(value.size())) &&
         std::string_view(metadata->snapshot_key()).starts_with(SNAPSHOTS_PREFIX_);
}

// What a metadata record's size takes off a total, which it never takes below zero.
std::uint64_t SizeWithin(const LocalDocumentSnapshotMetadata& metadata, std::uint64_t total) {
  if (metadata.snapshot_size() <= 0) return 0;
  return std::min(static_cast<std::uint64_t>(metadata.snapshot_size()), total);
}

// The time in a snapshot record's key: the 8 bytes after the document id.
std::int64_t SnapshotTime(const leveldb::Slice& rest) {
  const std::string_view text(rest.data(), rest.size());
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return 0;
  const std::string_view time = text.substr(slash + 1);
  return DecodeTime8(leveldb::Slice(time.data(), time.size()));
}

}  // namespace

std::string Storage::EncodeLocalDocumentSnapshotMetadata(const std::string& snapshot_key,
                                                         std::uint32_t size) {
  LocalDocumentSnapshotMetadata metadata;
  metadata.set_snapshot_key(snapshot_key);
  metadata.set_snapshot_size(size);
  return metadata.SerializePartialAsString();
}

bool Storage::SaveLocalDocumentSnapshot(const std::string& document_id,
                                        const LocalDocumentSnapshot& snapshot,
                                        std::string snapshot_ms, Changes* changes) {
  const auto record = [this](const char* name, const MetricArguments& arguments) {
    if (network_delegate_) network_delegate_->RecordMetric(name, arguments);
  };
  // The key holds the time, so the record does not.
  std::string value;
  if (snapshot.has_snapshot_time_usec()) {
    LocalDocumentSnapshot copy = snapshot;
    copy.clear_snapshot_time_usec();
    value = copy.SerializePartialAsString();
  } else {
    value = snapshot.SerializePartialAsString();
  }
  const std::uint64_t size = value.size();
  const std::uint64_t budget = static_cast<std::uint64_t>(local_document_snapshot_budget_);
  if (size > budget) {
    LOG(WARN) << "Did not save local document snapshot since snapshot size (" << size
              << ") is greater than storage capacity (" << budget << ").";
    record("local_document_snapshot_save_error", {{"error", "snapshot too big"},
                                                  {"snapshot_ms", snapshot_ms},
                                                  {"snapshot_size", DecimalText(size)},
                                                  {"storage_capacity", DecimalText(budget)}});
    return false;
  }

  // Two saves must not both build on one total.
  ScopedLock lock(this);
  std::string text;
  std::optional<std::uint64_t> stored_total;
  if (Get(LOCAL_DOCUMENT_SNAPSHOTS_SIZE_KEY_, &text)) {
    stored_total = ParseDecimalText<std::uint64_t>(text);
  }
  std::uint64_t total = stored_total.value_or(0);
  if (!stored_total) {
    record("local_document_snapshot_save_info", {{"info",
                                                  "unable to get storage size. "
                                                  "generating metadata."},
                                                 {"document_id", document_id},
                                                 {"snapshot_ms", snapshot_ms},
                                                 {"snapshot_size", DecimalText(size)}});
    if (!RebuildLocalDocumentSnapshotMetadata(&total, changes)) {
      LOG(ERROR) << "Error generating local document snapshots metadata.";
      record("local_document_snapshot_save_error", {{"error", "unable to generate metadata"},
                                                    {"snapshot_ms", snapshot_ms},
                                                    {"storage_size", DecimalText(total)}});
      return false;
    }
  }

  db::WriteBatch batch;
  std::uint64_t new_total = total + size;
  if (new_total > budget) {
    new_total = EvictLocalDocumentSnapshots(&batch, total + size);
    record("local_document_snapshot_save_info", {{"info", "storage clean"},
                                                 {"from_size", DecimalText(total + size)},
                                                 {"to_size", DecimalText(new_total)},
                                                 {"snapshot_ms", snapshot_ms}});
  }

  // Two saves within one microsecond, or a clock set back, must not overwrite a snapshot.
  std::int64_t now = timestamp();
  std::string ignored;
  while (db::GetThrough(*db_, &batch, LocalDocumentSnapshotMetadataKey(now), &ignored).ok() ||
         db::GetThrough(*db_, &batch, LocalDocumentSnapshotKey(document_id, now), &ignored).ok()) {
    ++now;
  }
  const std::string key = LocalDocumentSnapshotKey(document_id, now);
  batch.Put(key, value);
  batch.Put(LocalDocumentSnapshotMetadataKey(now),
            EncodeLocalDocumentSnapshotMetadata(key, static_cast<std::uint32_t>(size)));
  batch.Put(LOCAL_DOCUMENT_SNAPSHOTS_SIZE_KEY_, DecimalText(new_total));
  record("local_document_snapshot_save_info", {{"info", "snapshot save"},
                                               {"document_id", document_id},
                                               {"snapshot_ms", snapshot_ms},
                                               {"snapshot_timestamp", DecimalText(now)},
                                               {"snapshot_size", DecimalText(size)},
                                               {"storage_size", DecimalText(new_total)},
                                               {"storage_capacity", DecimalText(budget)}});
  return Apply(&batch, changes);
}

std::uint64_t Storage::EvictLocalDocumentSnapshots(db::WriteBatch* batch,
                                                   std::uint64_t total) const {
  const std::uint64_t budget = static_cast<std::uint64_t>(local_document_snapshot_budget_);
  for (db::PrefixScan scan(*db_, LOCAL_DOCUMENT_SNAPSHOTS_METADATA_PREFIX_);
       scan.Valid() && total > budget; scan.Next()) {
    LocalDocumentSnapshotMetadata metadata;
    if (ParseMetadata(scan.value(), &metadata)) {
      batch->Delete(metadata.snapshot_key());
      total -= SizeWithin(metadata, total);
    }
    batch->Delete(scan.key());
  }
  return total;
}

bool Storage::RebuildLocalDocumentSnapshotMetadata(std::uint64_t* total, Changes* changes) {
  *total = 0;
  db::WriteBatch batch;
  // Records that name no stored snapshot go; the others are put again as they were.
  for (db::PrefixScan scan(*db_, LOCAL_DOCUMENT_SNAPSHOTS_METADATA_PREFIX_); scan.Valid();
       scan.Next()) {
    batch.Delete(scan.key());
  }
  for (db::PrefixScan scan(*db_, std::string(SNAPSHOTS_PREFIX_)); scan.Valid(); scan.Next()) {
    const std::uint64_t size = scan.value().size();
    batch.Put(LocalDocumentSnapshotMetadataKey(SnapshotTime(scan.rest())),
              EncodeLocalDocumentSnapshotMetadata(scan.key().ToString(),
                                                  static_cast<std::uint32_t>(size)));
    *total += size;
  }
  batch.Put(LOCAL_DOCUMENT_SNAPSHOTS_SIZE_KEY_, DecimalText(*total));
  ScopedLock lock(this);
  return Apply(&batch, changes);
}

void Storage::GetLocalDocumentSnapshots(const std::string& document_id,
                                        LocalDocumentSnapshots* out) const {
  db::PrefixScan::Settings settings;
  settings.fill_cache = false;
  for (db::PrefixScan scan(*db_, LocalDocumentSnapshotPrefix(document_id), settings); scan.Valid();
       scan.Next()) {
    LocalDocumentSnapshot* snapshot = out->add_snapshots();
    if (!db_->ParseRecord(scan.key(), scan.value(), snapshot)) {
      LOG(WARN) << "Skipped a local document snapshot that does not parse: " << document_id;
      out->mutable_snapshots()->RemoveLast();
      continue;
    }
    snapshot->set_snapshot_time_usec(DecodeTime8(scan.rest()));
  }
}

bool Storage::DeleteLocalDocumentSnapshots() {
  ScopedLock lock(this);
  db::WriteBatch batch;
  for (db::PrefixScan scan(*db_, LOCAL_DOCUMENT_SNAPSHOTS_METADATA_PREFIX_); scan.Valid();
       scan.Next()) {
    LocalDocumentSnapshotMetadata metadata;
    if (ParseMetadata(scan.value(), &metadata)) batch.Delete(metadata.snapshot_key());
    batch.Delete(scan.key());
  }
  // Whatever a metadata record did not name stays; without a total the next save accounts for it.
  batch.Delete(LOCAL_DOCUMENT_SNAPSHOTS_SIZE_KEY_);
  return Apply(&batch, nullptr);
}

}  // namespace syncer
