// The editor's feedback and measurements, passed on: search feedback to and from the service,
// feedback on an embedded element to the service, and the editor's metrics into the engine's
// queue, which the metrics loop sends. None touches the store, and a failed exchange or a refusal
// fails none of them: feedback that is lost costs the user nothing.

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/metrics.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

bool Handlers::RecordSearchFeedback(const proto::handlers::RecordSearchFeedback_Request& request,
                                    proto::handlers::RecordSearchFeedback_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::RecordSearchFeedbackRequest feedback;
  *feedback.mutable_query_data() = request.query_data();
  proto::api::SyncerResponse answer;
  context_->api()->RecordSearchFeedback(feedback, &answer);
  return true;
}

bool Handlers::GetSearchFeedback(const proto::handlers::GetSearchFeedback_Request& request,
                                 proto::handlers::GetSearchFeedback_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::GetSearchFeedbackRequest query;
  *query.mutable_query_data() = request.query_data();
  proto::api::GetSearchFeedbackResponse answer;
  // After a failed exchange the answer must not be used.
  if (!context_->api()->GetSearchFeedback(query, &answer)) answer.Clear();
  *response->mutable_query_data() = answer.query_data();
  return true;
}

bool Handlers::ElementLeaveFeedback(const proto::handlers::ElementLeaveFeedback_Request& request,
                                    proto::handlers::ElementLeaveFeedback_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::ElementLeaveFeedbackRequest feedback;
  feedback.set_element_config_id(request.element_config_id());
  feedback.set_feedback(request.feedback());
  feedback.set_contact_email(request.contact_email());
  feedback.set_version_number(request.version_number());
  proto::api::SyncerResponse answer;
  context_->api()->ElementLeaveFeedback(feedback, &answer);
  return true;
}

bool Handlers::RecordMetrics(const proto::handlers::RecordMetrics_Request& request,
                             proto::handlers::RecordMetrics_Response*, Changes*) {
  for (const proto::metrics::Metric& metric : request.metrics()) metrics_->AddMetric(metric);
  for (const proto::metrics::ClientperfMetric& metric : request.clientperf_metrics()) {
    metrics_->AddClientperfMetric(metric);
  }
  return true;
}

}  // namespace syncer
