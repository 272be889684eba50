/*
 * A pass reads the rollout flags, gathers a header for each stored record into one request, and
 * hands the service's answer to ApplyAndTell as changes from the network. Each way out of a pass
 * sets the next one, because the base loop clears the due time before a pass and would otherwise
 * sleep until woken.
 */
#include "syncer/app/loops/obsp_records_loop.h"

#include "proto/api.pb.h"
#include "proto/rollouts.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/loops/apply_changes.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

constexpr double INTERVAL_SECONDS_ = 60.0;
constexpr double FAILURE_SECONDS_ = 10.0;

}  // namespace

ObspRecordsLoop::ObspRecordsLoop(API* api, Database* database, Delegate* delegate)
    : api_(api), database_(database), delegate_(delegate) {}

// The thread must be gone before this class's part of the object is; the base destructor's own
// Stop would come too late.
ObspRecordsLoop::~ObspRecordsLoop() { Stop(); }

void ObspRecordsLoop::ExecuteUpdate() {
  proto::rollouts::RolloutState flags;
  database_->preferences()->GetRolloutState(&flags);
  if (!flags.obsp_record_syncing()) {
    ScheduleAgain(INTERVAL_SECONDS_);
    return;
  }

  proto::api::UpdateObspRecordsRequest request;
  database_->storage()->ReadType(
      proto::id::ORBISPHERE_RECORD,
      [&](const leveldb::Slice&, const google::protobuf::Message& object) {
        // The store hands each kind's objects in that kind's class.
        const auto& stored = static_cast<const OrbisphereRecord&>(object);
        auto* header = request.add_record_headers();
        header->set_id(stored.id());
        header->set_sequence(stored.sequence());
        // An object that holds no record is still listed, with an update time of 0.
        header->set_updated_usec(stored.has_record() ? stored.record().updated_usec() : 0);
      });
  proto::api::SyncerResponse response;
  if (!api_->UpdateObspRecords(request, &response)) {
    ScheduleAgain(FAILURE_SECONDS_);
    return;
  }
  Changes changes(Changes::NETWORK);
  ApplyAndTell(database_, delegate_, response, Source::UPDATE_OBSP_RECORDS, &changes);
  ScheduleAgain(INTERVAL_SECONDS_);
}

}  // namespace syncer
