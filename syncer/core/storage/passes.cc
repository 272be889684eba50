// The writes of the passes over the whole store or over a whole kind: rebuilds of derived records
// and resyncs apply what they gather in batches of bounded size, so that a pass holds about as
// much at 1 GiB of store as at 1 MiB.

#include <string>

#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/storage/storage.h"

namespace syncer {

bool Storage::CommitPassBatch(Changes* changes, bool last) {
  const db::WriteBatch& batch = *write_state()->batch();
  if (batch.empty() || (!last && batch.ApproximateSize() < PASS_BATCH_BYTES_)) return true;
  return CommitWrite(changes);
}

bool Storage::DeletePassFamily(const std::string& prefix, const db::Snapshot* snapshot) {
  db::PrefixScan::Settings settings;
  settings.fill_cache = false;
  settings.snapshot = snapshot;
  for (db::PrefixScan scan(*db_, prefix, settings); scan.Valid(); scan.Next()) {
    write_state()->batch()->Delete(scan.key());
    if (!CommitPassBatch(nullptr, /*last=*/false)) return false;
  }
  return true;
}

}  // namespace syncer
