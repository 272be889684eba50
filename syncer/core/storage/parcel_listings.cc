// The parcel listings that the parcel loops and the element resource store ask for, and the
// one-shot re-encoding of stored element resource manifests.

#include <string>
#include <string_view>
#include <vector>

#include "syncer/core/base/log.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// Calls back with the part of each record's key after the prefix and its parcel; true when a
// record was found.
template <typename Callback>
bool ScanParcels(db::DB& db, const std::string& prefix, const Callback& callback) {
  bool found = false;
  for (db::PrefixScan scan(db, prefix); scan.Valid(); scan.Next()) {
    Parcel parcel;
    if (!db.ParseRecord(scan.key(), scan.value(), &parcel)) continue;
    callback(scan.rest(), std::move(parcel));
    found = true;
  }
  return found;
}

}  // namespace

bool Storage::ReadParcelsWithPrefix(const std::string& prefix, std::vector<Parcel>* out) {
  ScopedLock lock(this);
  return ScanParcels(*db_, prefix, [&](const leveldb::Slice&, Parcel parcel) {
    out->push_back(std::move(parcel));
  });
}

bool Storage::GetParcelsToDownload(google::protobuf::RepeatedPtrField<Parcel>* out) {
  out->Clear();
  std::vector<Parcel> parcels;
  const bool found = ReadParcelsWithPrefix("parcel/download/", &parcels);
  for (Parcel& parcel : parcels) *out->Add() = std::move(parcel);
  return found;
}

bool Storage::GetPendingParcels(std::vector<Parcel>* out) {
  return ReadParcelsWithPrefix("parcel/pending/", out);
}

bool Storage::GetResourceManifestParcels(std::vector<Parcel>* out) {
  // Data records may be stored without their type and key, which the record's key holds: restore
  // them, as ReadParcel does, so that callers can find and rewrite the record.
  ScopedLock lock(this);
  const std::string prefix = ParcelKey(Parcel_Type_ELEMENT_RESOURCE_MANIFEST, leveldb::Slice());
  return ScanParcels(*db_, prefix, [&](const leveldb::Slice& key, Parcel parcel) {
    parcel.set_type(Parcel_Type_ELEMENT_RESOURCE_MANIFEST);
    parcel.set_key(key.data(), key.size());
    out->push_back(std::move(parcel));
  });
}

bool Storage::MigrateResourceParcels() {
  Changes changes(Changes::LOCAL);  // Receives only a write error.
  db::WriteBatch batch;
  std::vector<Parcel> pending;
  GetPendingParcels(&pending);
  for (Parcel& parcel : pending) {
    if (parcel.type() != Parcel_Type_ELEMENT_RESOURCE_MANIFEST) continue;
    MigrateResourceParcel(
        &parcel, ParcelPendingKey(Parcel_Type_ELEMENT_RESOURCE_MANIFEST, parcel.key()), &batch);
  }
  std::vector<Parcel> held;
  GetResourceManifestParcels(&held);
  for (Parcel& parcel : held) {
    MigrateResourceParcel(&parcel, ParcelKey(parcel.type(), parcel.key()), &batch);
  }
  ScopedLock lock(this);
  return Apply(&batch, &changes);
}

void Storage::MigrateResourceParcel(Parcel* parcel, const std::string& record_key,
                                    db::WriteBatch* batch) {
  ElementResourceManifest manifest;
  if (!manifest.ParsePartialFromString(parcel->data())) {
    LOG(ERROR) << "Failed to deserialize resource manifest parcel (" << parcel->key()
               << ") when migrating; deleting parcel";
    batch->Delete(record_key);
    return;
  }
  parcel->set_data(manifest.SerializePartialAsString());
  batch->Put(record_key, parcel->SerializePartialAsString());
}

}  // namespace syncer
