/*
 * Each pass moves the recorder's pending metrics into one request, sends it and sets the next pass
 * itself: 10 seconds later after a success or with nothing pending, 20 after a failed call.
 */
#include "syncer/app/loops/metrics_loop.h"

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/services/metrics.h"

namespace syncer {
namespace {

constexpr double INTERVAL_SECONDS_ = 10.0;
constexpr double FAILURE_SECONDS_ = 20.0;

}  // namespace

MetricsLoop::MetricsLoop(API* api, Metrics* metrics) : api_(api), metrics_(metrics) {}

MetricsLoop::~MetricsLoop() { Stop(); }

void MetricsLoop::ExecuteUpdate() {
  proto::api::RecordMetricsRequest request;
  if (!metrics_->TakePendingMetrics(&request)) {
    ScheduleAgain(INTERVAL_SECONDS_);
    return;
  }
  // No next pass is set here, since a stopping loop ignores scheduling.
  if (Stopping()) {
    metrics_->RequeueMetrics(request);
    return;
  }
  proto::api::GenericResponse response;
  if (!api_->RecordMetrics(request, &response)) {
    metrics_->RequeueMetrics(request);
    ScheduleAgain(FAILURE_SECONDS_);
    return;
  }
  ScheduleAgain(INTERVAL_SECONDS_);
}

}  // namespace syncer
