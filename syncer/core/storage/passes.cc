// The writes of the passes over the whole store or over a whole kind: rebuilds of derived records
// and resyncs apply what they gather in batches of bounded size, so that a pass holds about as
// much at 1 GiB of store as at 1 MiB.

#include <string>

#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/storage/storage.h"

namespace syncer {

Storage::Pass::Pass(Storage* storage, Changes* changes)
    : storage_(storage), changes_(changes), lock_(storage), state_(storage, &batch_) {}

bool Storage::Pass::Step() { return Apply(batch_.ApproximateSize() >= PASS_BATCH_BYTES_); }

bool Storage::Pass::Commit() { return Apply(/*due=*/true); }

bool Storage::Pass::Apply(bool due) {
  if (!written_) return false;
  if (batch_.empty() || !due) return true;
  written_ = storage_->CommitWrite(changes_);
  return written_;
}

bool Storage::Pass::DeleteFamily(const std::string& prefix, const db::Snapshot* snapshot) {
  if (!written_) return false;
  db::PrefixScan::Settings settings;
  settings.fill_cache = false;
  settings.snapshot = snapshot;
  for (db::PrefixScan scan(*storage_->db_, prefix, settings); scan.Valid(); scan.Next()) {
    batch_.Delete(scan.key());
    if (!Step()) return false;
  }
  return written_;
}

}  // namespace syncer
