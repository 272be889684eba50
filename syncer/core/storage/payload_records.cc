// The records of a received payload that are not objects: fragment collections, stored and then
// pruned in two units, and parcels, in one.

#include <string>

#include "syncer/core/base/log.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"

namespace syncer {

using proto::fragments::FragmentCollection;

bool Storage::ApplyFragmentCollections(
    const google::protobuf::RepeatedPtrField<FragmentCollection>& collections, Changes* changes) {
  if (collections.empty()) return true;
  {
    ScopedLock lock(this);
    db::WriteBatch batch;
    WriteState state(this, &batch);
    if (!WriteFragmentCollections(collections, &batch) || !CommitWrite(changes)) {
      return false;
    }
  }
  // Pruning scans what the first pass wrote.
  ScopedLock lock(this);
  db::WriteBatch batch;
  WriteState state(this, &batch);
  for (const FragmentCollection& collection : collections) {
    if (collection.tombstone_usec() > 0 || collection.deleted()) {
      DeleteStaleFragments(collection, &batch);
    }
  }
  return CommitWrite(changes);
}

bool Storage::ApplyParcels(const google::protobuf::RepeatedPtrField<Parcel>& parcels,
                           Changes* changes) {
  if (parcels.empty()) return true;
  ScopedLock lock(this);
  db::WriteBatch batch;
  WriteState state(this, &batch);
  for (const Parcel& parcel : parcels) {
    // Only types with a letter have keys.
    if (!HasParcelLetter(parcel.type())) {
      LOG(ERROR) << "Did not store a parcel of type " << static_cast<int>(parcel.type());
      continue;
    }
    DeleteParcelDownloads(&batch, parcel.type(), parcel.key(), parcel.version());
    if (parcel.data().empty()) continue;

    if (parcel.type() == Parcel::ELEMENT_RESOURCE_MANIFEST) {
      if (AddPendingParcel(&parcel, &batch)) changes->AddPendingParcel(parcel.type());
      state.set_wake_pending_parcels_loop();
      continue;
    }
    // The record's key holds the type and the key.
    Parcel data = parcel;
    data.clear_type();
    data.clear_key();
    batch.Put(ParcelKey(parcel.type(), parcel.key()), data.SerializePartialAsString());
    changes->AddParcel(parcel);
  }
  return CommitWrite(changes);
}

}  // namespace syncer
