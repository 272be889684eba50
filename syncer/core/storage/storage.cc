// The storage itself: its members, the write state, and how a write's batch is applied and its
// failure reported.

#include "syncer/core/storage/storage.h"

#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/network_delegate.h"
#include "syncer/core/model/write_status.h"
#include "syncer/core/storage/temp_id_referrers.h"

namespace syncer {

// Registers at most one write on the storage and makes point reads and batch application depend on
// it. While a WriteState exists, Get on its thread looks through the batch to the store and
// remembers a failed read, which Apply later turns into a refused batch. CommitWrite and
// DiscardWrite close one unit and leave the same state ready for the next, so both need a write in
// progress on the calling thread.
Storage::Storage(db::DB* db, Checksum* checksum, LocalIndexes* local_indexes, Presence* presence)
    : Storage(db, checksum, local_indexes, presence, DEFAULT_LOCAL_DOCUMENT_SNAPSHOT_BUDGET_) {}

Storage::Storage(db::DB* db, Checksum* checksum, LocalIndexes* local_indexes, Presence* presence,
                 std::int64_t local_document_snapshot_budget)
    : db_(db),
      checksum_(checksum),
      local_indexes_(local_indexes),
      presence_(presence),
      local_document_snapshot_budget_(local_document_snapshot_budget) {}

// Defined here because the header only forward-declares TempIdReferrers, and destroying the
// unique_ptr to it needs the complete type.
Storage::~Storage() = default;

Storage::WriteState::WriteState(Storage* storage, db::WriteBatch* batch)
    : storage_(storage), batch_(batch) {
  // One write at a time. The conditions are worded as the crash reports have always read.
  CHECK(storage_->write_state_ == NULL);
  storage_->write_state_.store(this);
  storage_->write_owner_.store(std::this_thread::get_id());
}

Storage::WriteState::~WriteState() {
  CHECK(storage_->write_state_ == this);
  // Leftover releases are only logged, not deleted: by now the batch can no longer carry their
  // deletion.
  if (!dereferenced_parcels_.empty()) {
    LOG(ERROR) << dereferenced_parcels_.size()
               << " dereferenced parcels remaining in WriteState object when deleted.";
  }
  if (NetworkDelegate* delegate = storage_->network_delegate_) {
    if (wake_parcels_loop_) delegate->ScheduleParcels();
    if (wake_pending_parcels_loop_) delegate->SchedulePendingParcels();
  }
  // A default-constructed id equals that of no running thread, so from here write_state() gives
  // null everywhere.
  storage_->write_owner_.store(std::thread::id());
  storage_->write_state_.store(nullptr);
}

Storage::WriteState* Storage::write_state() const {
  if (write_owner_.load() != std::this_thread::get_id()) return nullptr;
  return write_state_.load();
}

bool Storage::Get(const leveldb::Slice& key, std::string* value, bool fill_cache) const {
  WriteState* const state = write_state();
  if (!state) {
    db::ReadOptions options;
    options.set_fill_cache(fill_cache);
    return db_->Get(options, key, value).ok();
  }
  // `fill_cache` has no effect on this path.
  const leveldb::Status status = db::GetThrough(*db_, state->batch_, key, value);
  // Damage counts as absent, as everywhere; any other failure leaves the answer unknown.
  if (!status.ok() && !status.IsNotFound() && !status.IsCorruption() && state->read_failure_.ok()) {
    LOG(ERROR) << "Refusing a write after a read of the store failed: " << status.ToString();
    state->read_failure_ = status;
  }
  return status.ok();
}

bool Storage::Apply(db::WriteBatch* batch, Changes* changes) {
  // The refusal covers whichever batch is passed, not just the state's own, and the failure stays
  // set until CommitWrite or DiscardWrite resets it.
  if (const WriteState* state = write_state(); state && !state->read_failure_.ok()) {
    return ReportRefusedWrite(state->read_failure_, changes, network_delegate_);
  }
  return CheckWriteStatus(db_->Write({}, batch), changes);
}

bool Storage::ReadFailed() const {
  const WriteState* state = write_state();
  return state && !state->read_failure_.ok();
}

bool Storage::CommitWrite(Changes* changes) {
  WriteState* const state = write_state();
  // Must come before Apply, so that the parcel deletions land in the same atomic batch as the
  // records that released them.
  DeleteDereferencedParcels(state->batch());
  const bool written = Apply(state->batch(), changes);
  // Cleared after a failure too, or the failed unit's records would be written along with the next
  // one.
  state->batch()->Clear();
  state->read_failure_ = leveldb::Status::OK();
  return written;
}

void Storage::DiscardWrite() {
  WriteState* const state = write_state();
  state->batch()->Clear();
  // These releases belong to the abandoned unit; if kept, the next CommitWrite would delete
  // parcels that stored objects may still reference.
  state->dereferenced_parcels_.clear();
  state->read_failure_ = leveldb::Status::OK();
}

bool Storage::CheckWriteStatus(const leveldb::Status& status, Changes* changes,
                               NetworkDelegate* delegate) {
  return ReportWriteStatus(status, changes, delegate);
}

bool Storage::CheckWriteStatus(const leveldb::Status& status, Changes* changes) const {
  return CheckWriteStatus(status, changes, network_delegate_);
}

bool Storage::UpdateGroupMarkers(const proto::api::RootData& root_data, Changes* changes) {
  ScopedLock lock(this);
  return checksum_->UpdateGroupMarkers(root_data, changes);
}

}  // namespace syncer
