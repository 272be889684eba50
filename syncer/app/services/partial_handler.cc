/*
 * Brings the store up to date with the service, one page of changes at a time. Await finds or
 * starts a run in the registry and waits for its first page only, while Fetch carries on until an
 * answer announces no more data. The run reports its progress through the stage and the failure
 * flag, both guarded by mutex_, which is not held during exchanges or store updates.
 */
#include "syncer/app/services/partial_handler.h"

#include <memory>
#include <optional>
#include <utility>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/services/metrics.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/state/preferences.h"

namespace syncer {
namespace {

// Stored once an update has applied a first response that announced more, so that the store no
// longer counts as never synced.
constexpr char FIRST_RESPONSE_PREFERENCE_[] = "update_inbox_first_response_complete";

}  // namespace

PartialHandlerRequest::PartialHandlerRequest(SyncContext* context, Metrics* metrics,
                                             bool user_initiated, std::string user_action_id)
    : context_(context),
      metrics_(metrics),
      user_initiated_(user_initiated),
      user_action_id_(std::move(user_action_id)) {}

void PartialHandlerRequest::Fetch() {
  proto::api::PartialRequest request;
  // Prepared once for the whole run: the loop below changes nothing but the sequence number. A run
  // that begins without a checkpoint therefore uses ZeroPartial for its later pages too.
  context_->database()->PreparePartialRequest(&request);
  request.set_user_initiated(user_initiated_);
  request.set_user_action_id(user_action_id_);

  for (;;) {
    proto::api::SyncerResponse response;
    const MetricArguments arguments = {
        {"user_action_id", user_action_id_},
        {"user_action_sequence", std::to_string(request.user_action_sequence())}};
    metrics_->RecordMetric("partial_v1", arguments);
    // Without a checkpoint the service sends everything, from its own starting point.
    API* api = context_->api();
    const bool answered = request.min_updated_usec() > 0 ? api->Partial(request, &response)
                                                         : api->ZeroPartial(request, &response);
    if (!answered) {
      Lock lock(&mutex_);
      failed_ = true;
      metrics_->RecordMetric("partial_v1_failure", arguments);
      return;
    }
    {
      Lock lock(&mutex_);
      // Stands between the answer and the store, so that a page received after a cancel is not
      // applied.
      if (cancelled_) {
        failed_ = true;
        return;
      }
    }
    // A page the store refused ends the run: the next page would carry the checkpoint past it.
    if (!context_->UpdateFromNetwork(response, Source::PARTIAL)) {
      Lock lock(&mutex_);
      failed_ = true;
      return;
    }
    // Held to the end of the pass, and released before the next exchange begins.
    Lock lock(&mutex_);
    if (!response.more_data()) {
      stage_ = LAST_PAGE;
      metrics_->RecordMetric("partial_v1_complete", arguments);
      return;
    }
    // True at most once in a run, for a first page with more to follow. A run whose first answer
    // is also its last skips this, so it sets LAST_PAGE without storing the preference.
    if (stage_ == FETCHING) {
      stage_ = FIRST_PAGE;
      context_->database()->preferences()->SetPreference(FIRST_RESPONSE_PREFERENCE_, "1");
      cond_.notify_all();
    }
    request.set_user_action_sequence(request.user_action_sequence() + 1);
  }
}

void PartialHandlerRequest::RecordTimeout() {
  metrics_->RecordMetric("partial_v1_timeout", {{"user_action_id", user_action_id_}});
}

PartialHandler::PartialHandler(SyncContext* context, Metrics* metrics)
    : context_(context), metrics_(metrics) {}

bool PartialHandler::Await(bool user_initiated, const std::string& user_action_id,
                           double timeout_seconds) {
  // Runs are keyed by user action id: callers with the same id share one run, which sends the
  // user_initiated value of the caller that started it.
  const std::optional<bool> result = requests_.Await(
      user_action_id,
      [&] {
        return std::make_shared<PartialHandlerRequest>(context_, metrics_, user_initiated,
                                                       user_action_id);
      },
      [&](PartialHandlerRequest& request) {
        return request.Wait(InFlightRequest::FIRST_PAGE, timeout_seconds);
      });
  // An absent result means stopped, while a present false means that the wait did not succeed;
  // only the first is logged here, though the caller gets false for both.
  if (!result) LOG(WARN) << "Skipping partial because PartialHandler is stopped.";
  return result.value_or(false);
}

void PartialHandler::Start() {
  const int registered = requests_.Start();
  if (registered > 0) {
    metrics_->RecordMetric("partial_v1_startup", {{"size", std::to_string(registered)}});
  }
}

void PartialHandler::Stop() { requests_.Stop(); }

}  // namespace syncer
