// Loads one object that the editor asks for from the service, and lets any number of callers wait,
// with a time-out, until the load has come to the stage they ask for. A load sends the client's
// checksums of the object ("load-object"), applies each answer through the context, answers the
// service's checksum challenges in its next request, and goes on until an answer says that no more
// is waiting. A retryable error of the service is retried once. Callers that name the same object
// (or, without an id, the same secret path) share one load.
//
// Threads: Await from any thread, several at once; Start and Stop from the owner's start and stop
// paths. Stop waits for each exchange in flight, so the owner makes the service client fail its
// calls first. The context and the recorder are borrowed and outlive the loader.

#pragma once

#include <string>

#include "proto/handlers.pb.h"
#include "syncer/app/services/in_flight_request.h"
#include "syncer/app/services/request_registry.h"
#include "syncer/core/model/changes.h"

namespace syncer {

class Metrics;
class SyncContext;

// One object's load.
class ObjectLoaderRequest final : public InFlightRequest {
 public:
  ObjectLoaderRequest(SyncContext* context, Metrics* metrics, std::string user_action_id,
                      std::string id, std::string secret_path);

  // Replaces `response` and `changes` with what the load has learned so far.
  void CopyResult(proto::handlers::LoadObject_Response* response, Changes* changes);

 private:
  void Fetch() override;
  void RecordTimeout() override;

  SyncContext* const context_;
  Metrics* const metrics_;
  const std::string user_action_id_;
  const std::string id_;
  const std::string secret_path_;
  // Guarded by mutex_.
  proto::handlers::LoadObject_Response response_;
  Changes changes_{Changes::LOCAL};
};

class ObjectLoader {
 public:
  ObjectLoader(SyncContext* context, Metrics* metrics);

  // Finds or starts the load of `id` and waits until it has reached `stage`. True when it did so
  // within the time-out and the load has not failed. The user action id and secret path of the
  // caller that starts the load are the ones sent. When both are given, `response` and `changes`
  // then receive copies of what the load holds, whatever the result. False at once, with both
  // untouched, while stopped.
  bool Await(const std::string& user_action_id, const std::string& id,
             const std::string& secret_path, proto::handlers::LoadObject_Stage stage,
             proto::handlers::LoadObject_Response* response, Changes* changes,
             double timeout_seconds);
  // Lets awaits in again after a Stop.
  void Start();
  // Refuses new awaits, cancels every load, and waits until each has ended and every caller has
  // left Await.
  void Stop();

 private:
  SyncContext* const context_;
  Metrics* const metrics_;
  RequestRegistry<ObjectLoaderRequest> requests_;
};

}  // namespace syncer
