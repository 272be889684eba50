/*
 * Takes the store's pending parcels one by one, makes sure that the files each manifest lists are
 * on disk, and only then has the store finish the parcel and tells the host of the changes. A
 * parcel that is not ready does not hold up the ones after it. One delay, shared by the whole
 * pass, decides when the next pass runs.
 */
#include "syncer/app/loops/pending_parcels_loop.h"

#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/loops/apply_changes.h"
#include "syncer/app/services/element_resource_store.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

constexpr double RETRY_SECONDS_ = 60.0;

}  // namespace

PendingParcelsLoop::PendingParcelsLoop(API* api, Database* database, Delegate* delegate,
                                       ElementResourceStore* element_resource_store)
    : api_(api),
      database_(database),
      delegate_(delegate),
      element_resource_store_(element_resource_store) {}

PendingParcelsLoop::~PendingParcelsLoop() { Stop(); }

void PendingParcelsLoop::ExecuteUpdate() {
  if (!element_resource_store_->Initialize()) return;

  std::vector<Parcel> parcels;
  if (!database_->storage()->GetPendingParcels(&parcels)) {
    ScheduleAgain(RETRY_SECONDS_);
    return;
  }

  // A parcel that fails raises the delay for the whole pass, and a later success does not lower
  // it: with three parcels and only the second unfinished, the next pass comes after 60 seconds,
  // not 0.
  double next_delay = 0;
  for (Parcel& parcel : parcels) {
    bool processed = false;
    if (parcel.type() == Parcel::ELEMENT_RESOURCE_MANIFEST) {
      processed = ProcessResourceManifestParcel(&parcel);
    } else {
      LOG(ERROR) << "Found pending parcel of unexpected type: " << static_cast<int>(parcel.type())
                 << " key: " << parcel.key();
    }
    if (processed) {
      Changes changes(Changes::NETWORK);
      const bool finished = database_->storage()->FinishPendingParcel(&parcel, &changes);
      TellHost(delegate_, changes, Source::FINALIZE_PARCELS, finished);
      // The parcel is still pending, and would be finished again at once.
      if (changes.leveldb_write_error()) next_delay = RETRY_SECONDS_;
    } else {
      next_delay = RETRY_SECONDS_;
    }
  }
  ScheduleAgain(next_delay);
}

bool PendingParcelsLoop::ProcessResourceManifestParcel(Parcel* parcel) {
  ElementResourceStore::ElementHashes hashes;
  // Points into the map, so that what ExtractHashes fills in, on either attempt, is what
  // MergeHashes receives under this parcel's key.
  ElementResourceStore::Hashes* element_hashes = &hashes[parcel->key()];
  if (!ElementResourceStore::ExtractHashes(*parcel, element_hashes)) {
    // Older clients kept manifests as PbLite text.
    ElementResourceManifest manifest;
    if (!manifest.ParsePartialFromPbLiteString(parcel->data())) return false;
    LOG(ERROR) << "Found pending parcel key: " << parcel->key()
               << " with PbLite data; attempting to reserialize";
    // Besides the second attempt below, this serves the caller, which passes the same parcel on to
    // FinishPendingParcel.
    parcel->set_data(manifest.SerializePartialAsString());
    if (!ElementResourceStore::ExtractHashes(*parcel, element_hashes)) return false;
  }
  element_resource_store_->MergeHashes(hashes);

  // Every missing file is fetched, also after one that failed.
  bool all_present = true;
  for (const auto& [key, hash] : *element_hashes) {
    if (element_resource_store_->ResourceFileExists(parcel->key(), hash)) continue;
    // The call's own result is not used; whether the file exists afterwards decides.
    api_->CdnDownloadHashToPath(hash,
                                element_resource_store_->ResourceFilePath(parcel->key(), hash));
    if (!element_resource_store_->ResourceFileExists(parcel->key(), hash)) all_present = false;
  }
  return all_present;
}

}  // namespace syncer
