// Parcels referenced by objects: the data held, the downloads wanted, and the parcels released in
// a write. Everything here but the two point reads and RequestParcels runs inside a write.

#include <memory>
#include <string>
#include <utility>

#include "syncer/core/base/log.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/payload.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// Whether `a` is at least as new as `b`.
bool AtLeastAsNew(const ParcelType& order, const std::string& a, const std::string& b) {
  // Equal versions count as new enough, since neither is less than the other.
  return !order.VersionLess(a, b);
}

}  // namespace

bool Storage::ReadParcel(Parcel_Type type, Parcel* parcel, const leveldb::Slice& key) const {
  // The type may come from the editor, and only types with a letter have keys.
  if (!HasParcelLetter(type)) return false;
  const std::string record_key = ParcelKey(type, key);
  std::string value;
  if (!Get(record_key, &value, /*fill_cache=*/false)) return false;
  if (!db_->ParseRecord(record_key, value, parcel)) return false;
  // The payload apply stores data without the type and key, which the record's key holds.
  parcel->set_type(type);
  // Set after the parse, so that the type and key asked for win over whatever the record holds.
  parcel->set_key(key.data(), key.size());
  return true;
}

// Unlike ReadParcel, this leaves type and key as parsed: AddPendingParcel stores the parcel whole,
// with both in the value.
bool Storage::ReadPendingParcel(Parcel_Type type, const leveldb::Slice& key, Message* out) const {
  if (!HasParcelLetter(type)) return false;
  const std::string record_key = ParcelPendingKey(type, key);
  std::string value;
  return Get(record_key, &value, /*fill_cache=*/false) && db_->ParseRecord(record_key, value, out);
}

// Queues a download unless the held copy is at least as new as `version`. If 5 is held, asking for
// 5 queues nothing, while asking for 7 queues a request that carries the hash of the held copy.
void Storage::ReferenceParcel(db::WriteBatch* batch, Parcel_Type type, const std::string& key,
                              const std::string& version) {
  WriteState* state = write_state();
  // Comes before the early returns, so that a reference cancels an earlier release in the same
  // write even when no download is needed. A release that follows the reference still stands.
  if (state) state->dereferenced_parcels_.erase({type, key});
  const std::unique_ptr<ParcelType> order = ParcelType::Get(type);
  if (!order) return;

  Parcel stored;
  const bool found = ReadParcel(type, &stored, key);
  if (found && AtLeastAsNew(*order, stored.version(), version)) return;

  Parcel request;
  request.set_type(type);
  request.set_key(key);
  request.set_version(version);
  if (found) request.set_hash(stored.hash());
  // The version is part of the key, so requests for different versions of one parcel stand side by
  // side until DeleteParcelDownloads removes them.
  batch->Put(ParcelDownloadKey(type, key, version), request.SerializePartialAsString());
  if (state) state->set_wake_parcels_loop();
}

// Only notes the release. The deletion waits for DeleteDereferencedParcels, which leaves
// ReferenceParcel the chance to take the parcel back later in the write.
void Storage::DereferenceParcel(Parcel_Type type, const std::string& key) {
  WriteState* state = write_state();
  if (!state) {
    LOG(ERROR) << "Parcel " << key << " released outside a write";
    return;
  }
  state->dereferenced_parcels_.emplace(type, key);
}

void Storage::DeleteDereferencedParcels(db::WriteBatch* batch) {
  WriteState* state = write_state();
  if (!state) return;
  // Emptying the set here keeps a second call in the same write from deleting these parcels again.
  const std::set<ParcelId> released = std::exchange(state->dereferenced_parcels_, {});
  for (const auto& [type, key] : released) {
    if (!HasParcelLetter(type)) continue;
    batch->Delete(ParcelKey(type, key));
    DeleteParcelDownloads(batch, type, key, std::string());
  }
}

// Removes the requests that receiving `version` settles: with 5 received, requests for 4 and 5 go
// and one for 7 stays. An empty version removes them all, as a released parcel needs.
void Storage::DeleteParcelDownloads(db::WriteBatch* batch, Parcel_Type type, const std::string& key,
                                    const std::string& version) {
  const std::unique_ptr<ParcelType> order = ParcelType::Get(type);
  if (!order) return;
  for (db::PrefixScan scan(*db_, ParcelDownloadKey(type, key, std::string())); scan.Valid();
       scan.Next()) {
    // A request for a newer version than the one received still stands; a damaged one does not.
    Parcel request;
    if (db_->ParseRecord(scan.key(), scan.value(), &request) && !version.empty() &&
        order->VersionLess(version, request.version())) {
      continue;
    }
    batch->Delete(scan.key());
  }
}

bool Storage::RequestParcels(const std::set<ParcelId>& parcels, const std::string& version) {
  ScopedLock lock(this);
  db::WriteBatch batch;
  // ReferenceParcel finds this state through write_state() and needs it to wake the parcels loop.
  WriteState state(this, &batch);
  for (const auto& [type, key] : parcels) ReferenceParcel(&batch, type, key, version);
  return Apply(&batch, nullptr);
}

// Accepts a parcel only if it is newer than both the held and the pending copy. With 3 held and 5
// pending, another 5 is refused, while 6 overwrites the pending record, whose key has no version.
// False means that nothing was queued.
bool Storage::AddPendingParcel(const Parcel* parcel, db::WriteBatch* batch) {
  const std::unique_ptr<ParcelType> order = ParcelType::Get(parcel->type());
  if (!order) return false;
  Parcel stored;
  if (ReadParcel(parcel->type(), &stored, parcel->key()) &&
      AtLeastAsNew(*order, stored.version(), parcel->version())) {
    return false;
  }
  Parcel pending;
  if (ReadPendingParcel(parcel->type(), parcel->key(), &pending) &&
      AtLeastAsNew(*order, pending.version(), parcel->version())) {
    return false;
  }
  batch->Put(ParcelPendingKey(parcel->type(), parcel->key()), parcel->SerializePartialAsString());
  return true;
}

bool Storage::FinishPendingParcel(const Parcel* parcel, Changes* changes) {
  const std::unique_ptr<ParcelType> order = ParcelType::Get(parcel->type());
  if (!order) return false;
  ScopedLock lock(this);
  Parcel pending;
  // The versions must match exactly: if a newer parcel has taken the pending place meanwhile, it
  // stays there and this call changes nothing.
  if (!ReadPendingParcel(parcel->type(), parcel->key(), &pending) ||
      pending.version() != parcel->version()) {
    return false;
  }
  db::WriteBatch batch;
  batch.Delete(ParcelPendingKey(parcel->type(), parcel->key()));
  Parcel stored;
  // The pending record goes in either case, but the data is stored only over an older copy or
  // none. What is stored is the caller's parcel, not the pending record read above.
  if (!ReadParcel(parcel->type(), &stored, parcel->key()) ||
      order->VersionLess(stored.version(), parcel->version())) {
    batch.Put(ParcelKey(parcel->type(), parcel->key()), parcel->SerializePartialAsString());
    if (changes) changes->AddParcel(*parcel);
  }
  return Apply(&batch, changes);
}

}  // namespace syncer
