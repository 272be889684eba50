// Fetches the parcels that the store wants (thumbnails, element manifests, record descriptions)
// from the service's get-parcels endpoint, and merges them in. The store wakes the loop when a
// write asks for a parcel; with nothing wanted it looks again every minute.
//
// After a fetch the next pass runs at once, for whatever is still wanted; when the answer left
// the wanted list as it was, the next pass comes a minute later, as when idle. A failed call
// waits 10 seconds; so does a fetch that the store could not write, rather than ask again at once.
//
// Threads: passes run on the loop's thread. The service client, the database and the delegate
// are borrowed and outlive the loop.

#pragma once

#include <string>

#include "syncer/app/loops/loop.h"

namespace proto::api {
class GetParcelsRequest;
}  // namespace proto::api

namespace syncer {

class API;
class Database;
class Delegate;

class ParcelsLoop final : public Loop {
 public:
  ParcelsLoop(API* api, Database* database, Delegate* delegate);
  ~ParcelsLoop() override;

 private:
  void ExecuteUpdate() override;
  std::string LoopName() const override { return "ParcelsLoop"; }
  // Whether the store wants exactly the parcels that it asked for.
  bool StillWantsTheSame(const proto::api::GetParcelsRequest& asked) const;

  API* const api_;
  Database* const database_;
  Delegate* const delegate_;
};

}  // namespace syncer
