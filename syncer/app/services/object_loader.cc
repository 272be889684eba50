/*
 * Fetches one object from the service page by page and applies the pages to the store through the
 * context. Await finds or starts a request in the registry, waits for the wanted stage and copies
 * out the result, while Fetch does the exchanges and advances the stage. The two sides meet in the
 * stage, the failure flag, the response and the changes, which mutex_ guards. Fetch does not hold
 * that mutex during network calls and store updates, so callers can read or time out meanwhile.
 */
#include "syncer/app/services/object_loader.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/services/metrics.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/options.h"

namespace syncer {
namespace {

// A load retries one retryable error of the service; the next ends it.
constexpr int MAX_RETRIES_ = 1;

}  // namespace

ObjectLoaderRequest::ObjectLoaderRequest(SyncContext* context, Metrics* metrics,
                                         std::string user_action_id, std::string id,
                                         std::string secret_path)
    : context_(context),
      metrics_(metrics),
      user_action_id_(std::move(user_action_id)),
      id_(std::move(id)),
      secret_path_(std::move(secret_path)) {}

// Both copies are made under one lock, so the response and the changes come from the same point of
// the load even while Fetch goes on to further pages.
void ObjectLoaderRequest::CopyResult(proto::handlers::LoadObject_Response* response,
                                     Changes* changes) {
  Lock lock(&mutex_);
  *response = response_;
  *changes = changes_;
}

void ObjectLoaderRequest::Fetch() {
  // Taken before the checksums are read, so the initial latency covers that work as well as the
  // first exchange.
  const std::int64_t start_usec = timestamp();
  Database* database = context_->database();
  proto::api::ObjectRequest request;
  request.set_user_action_id(user_action_id_);
  // A load by secret path alone has no id to look up, so it sends no checksums.
  if (!id_.empty()) {
    request.set_id(id_);
    // The client's checksums of the object, as of one moment.
    const db::Snapshot snapshot = database->db()->GetSnapshot();
    db::ReadOptions options;
    options.set_snapshot(snapshot);
    database->checksum()->AddGroupData(id_, options, &request);
  }
  if (!secret_path_.empty()) request.set_secret_path(secret_path_);

  bool latency_recorded = false;
  int retries = 0;
  for (;;) {
    proto::api::ObjectResponse answer;
    MetricArguments arguments = {
        {"user_action_id", user_action_id_},
        {"id", id_},
        {"user_action_sequence", std::to_string(request.user_action_sequence())}};
    metrics_->RecordMetric("load_object", arguments);
    const bool answered = context_->api()->LoadObject(request, &answer);
    if (!latency_recorded && ID::Type(id_) == proto::id::THREAD) {
      latency_recorded = true;
      arguments = {{"initial_load_latency", std::to_string(timestamp() - start_usec)}};
      metrics_->RecordMetric("initial_load_object", arguments);
    }
    if (!answered) {
      Lock lock(&mutex_);
      failed_ = true;
      metrics_->RecordMetric("load_object_failure", arguments);
      return;
    }
    if (answer.has_error()) {
      Lock lock(&mutex_);
      if (answer.error().should_retry()) {
        // The count is kept for the whole load, not for each page. The first retryable error makes
        // it 1, which is not above the limit, and the request goes out again; a second one, even
        // pages later, makes it 2 and ends the load.
        if (++retries > MAX_RETRIES_) return;
        metrics_->RecordMetric("load_object_retry", arguments);
        // The retry starts over from sequence 0 and without checksums or challenge answers. An
        // error at sequence 2, for example, is followed by a request with 0, and the pages after
        // it count 1, 2 and so on.
        request.clear_group_data();
        request.clear_element_data();
        request.set_user_action_sequence(0);
        continue;
      }
      arguments["error_message"] = answer.error().message();
      metrics_->RecordMetric("load_object_failure", arguments);
      response_.set_error_message(answer.error().message());
      return;
    }
    {
      Lock lock(&mutex_);
      // Checked after the answer and before the store is touched, so an answer that arrives once
      // the load is cancelled is dropped. A cancel that comes just after this check still lets the
      // current page be applied; the check on the next page then ends the load.
      if (cancelled_) {
        failed_ = true;
        return;
      }
    }

    Changes changes(Changes::NETWORK);
    changes.set_cache_policy(Changes::CACHE_ALL);
    // An object the user must ask access for is not known to agree with the service.
    const std::string root_id = answer.request_access() ? std::string() : answer.id();
    const bool applied =
        context_->UpdateFromNetwork(answer.syncer_response(), Source::PARTIAL, root_id, &changes);

    // The id and the access flag are published even when the store refused the answer, so a caller
    // of a failed load can still read them.
    Lock lock(&mutex_);
    changes_ = changes;
    response_.set_id(answer.id());
    response_.set_request_access(answer.request_access());
    // A refused answer ends the load: the next page would build on what the store lacks.
    if (!applied) {
      failed_ = true;
      return;
    }
    if (!answer.syncer_response().more_data()) {
      stage_ = LAST_PAGE;
      metrics_->RecordMetric("load_object_complete", arguments);
      return;
    }
    // Only the first page with more to follow gets here in FETCHING; later ones leave the stage
    // alone. An object that fits in one answer goes straight to LAST_PAGE above.
    if (stage_ == FETCHING) {
      stage_ = FIRST_PAGE;
      cond_.notify_all();
    }
    request.clear_group_data();
    request.clear_element_data();
    // The next request carries element data for the ids that this answer challenged, and no longer
    // the group checksums of the opening request.
    const std::vector<std::string> challenged(answer.challenge_ids().begin(),
                                              answer.challenge_ids().end());
    database->AddElementData(id_, challenged, request.mutable_element_data());
    request.set_user_action_sequence(request.user_action_sequence() + 1);
  }
}

// Reads only const members, so it needs no lock even while Fetch is still running.
void ObjectLoaderRequest::RecordTimeout() {
  metrics_->RecordMetric("load_object_timeout", {{"user_action_id", user_action_id_}, {"id", id_}});
}

ObjectLoader::ObjectLoader(SyncContext* context, Metrics* metrics)
    : context_(context), metrics_(metrics) {}

bool ObjectLoader::Await(const std::string& user_action_id, const std::string& id,
                         const std::string& secret_path, proto::handlers::LoadObject_Stage stage,
                         proto::handlers::LoadObject_Response* response, Changes* changes,
                         double timeout_seconds) {
  // Loads by secret path alone must not get each other's object.
  const std::string& key = id.empty() ? secret_path : id;
  const std::optional<bool> result = requests_.Await(
      key,
      [&] {
        return std::make_shared<ObjectLoaderRequest>(context_, metrics_, user_action_id, id,
                                                     secret_path);
      },
      [&](ObjectLoaderRequest& request) {
        const bool reached = request.Wait(stage, timeout_seconds);
        if (response && changes) request.CopyResult(response, changes);
        return reached;
      });
  // The registry gives no value while it is stopped, which the caller sees as false, just like a
  // time-out or a failed load.
  return result.value_or(false);
}

void ObjectLoader::Start() {
  const int registered = requests_.Start();
  if (registered > 0) {
    metrics_->RecordMetric("load_object_startup", {{"size", std::to_string(registered)}});
  }
}

void ObjectLoader::Stop() { requests_.Stop(); }

}  // namespace syncer
