/*
 * Runs one request for the backlog per pass, applies the answer through ApplyAndTell, and ends
 * each pass by scheduling the next.
 */
#include "syncer/app/loops/backlog_loop.h"

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/loops/apply_changes.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"

namespace syncer {
namespace {

constexpr double DEFAULT_SECONDS_ = 60.0;
constexpr int MSEC_PER_SECOND_ = 1000;

}  // namespace

BacklogLoop::BacklogLoop(API* api, Database* database, Delegate* delegate)
    : api_(api), database_(database), delegate_(delegate) {}

// Stops the loop while this class's ExecuteUpdate and members still exist for a running pass.
BacklogLoop::~BacklogLoop() { Stop(); }

void BacklogLoop::ExecuteUpdate() {
  proto::api::BacklogRequest request;
  database_->PrepareBacklogRequest(&request);
  proto::api::SyncerResponse response;
  if (!api_->Backlog(request, &response)) {
    ScheduleAgain(DEFAULT_SECONDS_);
    return;
  }
  Changes changes(Changes::NETWORK);
  ApplyAndTell(database_, delegate_, response, Source::BACKLOG, &changes);
  // The service sets the pace, also after an answer that could not be applied; whole seconds.
  const Payload& payloads = response.payloads();
  // The division drops the fraction before the cast: 1500 ms becomes 1.0 second, and 999 ms
  // becomes 0.0.
  ScheduleAgain(payloads.has_next_backlog_ms()
                    ? static_cast<double>(payloads.next_backlog_ms() / MSEC_PER_SECOND_)
                    : DEFAULT_SECONDS_);
}

}  // namespace syncer
