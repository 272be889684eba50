// The markers of a root's standing: fresh (changed since the last full match), safe (matched the
// service once, mirrored in memory), opened (opened in the editor once), and the roots that the
// service asked to destroy. No lock is held across a store read or write.

#include <set>
#include <string>

#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"

namespace syncer {
namespace {

// The root ids behind every key of a marker family.
std::set<std::string> ScanRootIds(db::DB& db, const std::string& prefix) {
  std::set<std::string> root_ids;
  for (db::PrefixScan scan(db, prefix); scan.Valid(); scan.Next()) {
    root_ids.insert(scan.rest().ToString());
  }
  return root_ids;
}

}  // namespace

bool Checksum::MarkRootIdChecksummed(const std::string& root_id) {
  if (ID::IsTempId(root_id)) return false;
  {
    const Lock lock(&checksummed_lock_);
    if (checksummed_root_ids_.contains(root_id)) return true;
  }
  // Two threads may both get here for one root; the marker is written twice, which is harmless.
  const leveldb::Status status = db_->Put({}, ChecksumSafeKey(root_id), "");
  if (!status.ok()) {
    LOG(ERROR) << "Could not mark " << root_id << " checksummed: " << status.ToString();
    return false;
  }
  const Lock lock(&checksummed_lock_);
  checksummed_root_ids_.insert(root_id);
  return true;
}

void Checksum::MarkRootIdChecksummed(const std::string& root_id, db::WriteBatch* batch) {
  if (ID::IsTempId(root_id)) return;
  batch->Put(ChecksumSafeKey(root_id), "");
  const Lock lock(&checksummed_lock_);
  checksummed_root_ids_.insert(root_id);
}

bool Checksum::MarkFreshRootIdsChecksummed(Changes* changes) {
  // A root that turns fresh after the scan keeps its marker for the next match.
  const std::set<std::string> root_ids = ScanRootIds(*db_, ChecksumFreshKey(""));
  if (root_ids.empty()) return true;

  db::WriteBatch batch;
  for (const std::string& root_id : root_ids) {
    batch.Delete(ChecksumFreshKey(root_id));
    batch.Put(ChecksumSafeKey(root_id), "");
  }
  if (!CheckWriteStatus(db_->Write({}, &batch), changes)) return false;

  const Lock lock(&checksummed_lock_);
  checksummed_root_ids_.insert(root_ids.begin(), root_ids.end());
  return true;
}

bool Checksum::IsRootIdChecksummed(const std::string& root_id) const {
  const Lock lock(&checksummed_lock_);
  return checksummed_root_ids_.contains(root_id);
}

bool Checksum::LoadChecksummedRootIds() {
  std::set<std::string> root_ids = ScanRootIds(*db_, ChecksumSafeKey(""));
  // Roots marked in memory meanwhile stay: their batches may not be written yet.
  const Lock lock(&checksummed_lock_);
  root_ids.merge(checksummed_root_ids_);
  checksummed_root_ids_ = std::move(root_ids);
  return true;
}

bool Checksum::IsRootIdOpened(const std::string& root_id) const {
  std::string value;
  return db_->Get({}, ChecksumOpenedKey(root_id), &value).ok();
}

bool Checksum::MarkRootIdOpened(const std::string& root_id) {
  const leveldb::Status status = db_->Put({}, ChecksumOpenedKey(root_id), "");
  if (!status.ok()) LOG(ERROR) << "Could not mark " << root_id << " opened: " << status.ToString();
  return status.ok();
}

void Checksum::AddDestroyedRootIds(const RootIds& root_ids) {
  if (root_ids.empty()) return;
  const Lock lock(&destroyed_lock_);
  destroyed_root_ids_.insert(root_ids.begin(), root_ids.end());
}

void Checksum::RemoveDestroyedRootIds(const RootIds& root_ids) {
  if (root_ids.empty()) return;
  const Lock lock(&destroyed_lock_);
  for (const std::string& root_id : root_ids) destroyed_root_ids_.erase(root_id);
}

bool Checksum::IsRootIdDestroyed(const std::string& root_id) const {
  const Lock lock(&destroyed_lock_);
  return destroyed_root_ids_.contains(root_id);
}

}  // namespace syncer
