// Finishes the parcels that the store holds as pending: element resource manifests, which become
// data only once every file they list is on disk. A pass records each manifest's hashes in the
// element resource store, downloads the files that are missing from the service's CDN, and moves
// the manifest from pending to data. The store wakes the loop when a write leaves a parcel
// pending; with none, it looks again every minute.
//
// A pass that finished every parcel runs again at once; one that could not finish some (a file
// that would not download, a manifest that cannot be read, a parcel of another kind, a store that
// cannot be written) waits a minute. With no usable resource directory the loop does nothing
// until it is woken.
//
// Threads: passes run on the loop's thread. Everything it is given is borrowed and outlives it.

#pragma once

#include <string>

#include "syncer/app/loops/loop.h"

namespace syncer {

class API;
class Database;
class Delegate;
class ElementResourceStore;
class Parcel;

class PendingParcelsLoop final : public Loop {
 public:
  PendingParcelsLoop(API* api, Database* database, Delegate* delegate,
                     ElementResourceStore* element_resource_store);
  ~PendingParcelsLoop() override;

 private:
  void ExecuteUpdate() override;
  std::string LoopName() const override { return "PendingParcelsLoop"; }

  // True once every file of the manifest is on disk. May rewrite `parcel`'s data in wire form.
  bool ProcessResourceManifestParcel(Parcel* parcel);

  API* const api_;
  Database* const database_;
  Delegate* const delegate_;
  ElementResourceStore* const element_resource_store_;
};

}  // namespace syncer
