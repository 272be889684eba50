#include "syncer/app/loops/parcels_loop.h"

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/loops/apply_changes.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

constexpr double IDLE_SECONDS_ = 60.0;
constexpr double FAILURE_SECONDS_ = 10.0;

}  // namespace

ParcelsLoop::ParcelsLoop(API* api, Database* database, Delegate* delegate)
    : api_(api), database_(database), delegate_(delegate) {}

ParcelsLoop::~ParcelsLoop() { Stop(); }

void ParcelsLoop::ExecuteUpdate() {
  proto::api::GetParcelsRequest request;
  if (!database_->storage()->GetParcelsToDownload(request.mutable_parcels())) {
    ScheduleAgain(IDLE_SECONDS_);
    return;
  }
  proto::api::SyncerResponse response;
  if (!api_->GetParcels(request, &response)) {
    ScheduleAgain(FAILURE_SECONDS_);
    return;
  }
  Changes changes(Changes::NETWORK);
  ApplyAndTell(database_, delegate_, response, Source::GET_PARCELS, &changes);
  // Whatever is still wanted is asked for at once. A store that cannot be written would make that
  // a spin, and so would a service that has none of the parcels yet (a thumbnail not yet drawn):
  // unless the wanted list moved, the loop waits as though it were idle.
  if (changes.leveldb_write_error()) {
    ScheduleAgain(FAILURE_SECONDS_);
  } else if (StillWantsTheSame(request)) {
    ScheduleAgain(IDLE_SECONDS_);
  } else {
    ScheduleAgain(0);
  }
}

bool ParcelsLoop::StillWantsTheSame(const proto::api::GetParcelsRequest& asked) const {
  proto::api::GetParcelsRequest wanted;
  database_->storage()->GetParcelsToDownload(wanted.mutable_parcels());
  return wanted.SerializePartialAsString() == asked.SerializePartialAsString();
}

}  // namespace syncer
