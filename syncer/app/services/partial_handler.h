// Runs the partial update of one user action, and lets any number of callers wait, with a
// time-out, until it has applied its first response. Each update sends partial requests ("partial",
// or "zero-partial" for a store that was never synced) until a response says that no more data is
// waiting, and applies each through the context. Callers that name the same user action share one
// update.
//
// Threads: Await from any thread, several at once; Start and Stop from the owner's start and stop
// paths. Stop waits for each exchange in flight, so the owner makes the service client fail its
// calls first. The context and the recorder are borrowed and outlive the handler, which the owner
// stops before destroying it.

#pragma once

#include <string>

#include "syncer/app/services/in_flight_request.h"
#include "syncer/app/services/request_registry.h"

namespace syncer {

class Metrics;
class SyncContext;

// One user action's update.
class PartialHandlerRequest final : public InFlightRequest {
 public:
  PartialHandlerRequest(SyncContext* context, Metrics* metrics, bool user_initiated,
                        std::string user_action_id);

 private:
  void Fetch() override;
  void RecordTimeout() override;

  SyncContext* const context_;
  Metrics* const metrics_;
  const bool user_initiated_;
  const std::string user_action_id_;
};

class PartialHandler {
 public:
  PartialHandler(SyncContext* context, Metrics* metrics);

  // Finds or starts the update of `user_action_id` and waits for it. True when it applied a
  // response within the time-out and has not failed. The flag of the caller that starts the update
  // is the one sent. False at once while stopped.
  bool Await(bool user_initiated, const std::string& user_action_id, double timeout_seconds);
  // Lets awaits in again after a Stop.
  void Start();
  // Refuses new awaits, cancels every update, and waits until each has ended and every caller has
  // left Await.
  void Stop();

 private:
  SyncContext* const context_;
  Metrics* const metrics_;
  RequestRegistry<PartialHandlerRequest> requests_;
};

}  // namespace syncer
