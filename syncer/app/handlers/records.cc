// Records of the CRM service that documents embed, and the subscriptions of threads to changes of
// records. All but the local edit of a record pass the editor's request on to the service and hand
// back its answer; nothing of the answers is stored.

#include <optional>
#include <utility>

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

bool Handlers::RefreshRecordLinks(const proto::handlers::RefreshRecordLinks_Request& request,
                                  proto::handlers::RefreshRecordLinks_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::RefreshRecordLinksRequest refresh;
  refresh.set_thread_id(request.thread_id());
  *refresh.mutable_org_ids() = request.org_ids();
  // The refreshed links come with the next update; the answer itself is not applied.
  proto::api::SyncerResponse answer;
  return context_->api()->RefreshRecordLinks(refresh, &answer) && !answer.has_error();
}

bool Handlers::GetOrbisphereRecordsRaw(
    const proto::handlers::GetOrbisphereRecordsRaw_Request& request,
    proto::handlers::GetOrbisphereRecordsRaw_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  // Every kind of parameters goes, whichever the request type asks for.
  proto::api::GetOrbisphereRecordsRawRequest query;
  query.set_org_id(request.org_id());
  query.set_request_type(request.request_type());
  *query.mutable_get_records_params() = request.get_records_params();
  *query.mutable_recent_params() = request.recent_params();
  *query.mutable_search_params() = request.search_params();
  *query.mutable_most_recent_reports_params() = request.most_recent_reports_params();
  proto::api::GetOrbisphereRecordsRawResponse answer;
  const bool answered = context_->api()->GetOrbisphereRecordsRaw(query, &answer);
  response->mutable_records()->Swap(answer.mutable_records());
  return answered;
}

bool Handlers::UpdateOrbisphereRecord(
    const proto::handlers::UpdateOrbisphereRecord_Request& request,
    proto::handlers::UpdateOrbisphereRecord_Response*, Changes* changes) {
  std::optional<OrbisphereRecord> record =
      Load<OrbisphereRecord>(request.record_id(), /*follow_temp_ids=*/false);
  if (!record) return false;
  *record->mutable_edits() = request.edits();
  MarkDirty(&*record, {OrbisphereRecord::kEditsFieldNumber});
  return storage().Write(*record, changes);
}

bool Handlers::CreateOrbisphereRecordSubscription(
    const proto::handlers::CreateOrbisphereRecordSubscription_Request& request,
    proto::handlers::CreateOrbisphereRecordSubscription_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::CreateOrbisphereRecordSubscriptionRequest create;
  create.set_thread_id(request.thread_id());
  create.set_record_type(request.record_type());
  create.set_orbisphere_org_id(request.orbisphere_org_id());
  *create.mutable_record_space() = request.record_space();
  *create.mutable_rules() = request.rules();
  create.set_name(request.name());
  *create.mutable_report_alert_rules() = request.report_alert_rules();
  proto::api::CreateOrbisphereRecordSubscriptionResponse answer;
  if (!context_->api()->CreateOrbisphereRecordSubscription(create, &answer)) return false;
  response->set_success(answer.success());
  return answer.success();
}

bool Handlers::UpdateOrbisphereRecordSubscription(
    const proto::handlers::UpdateOrbisphereRecordSubscription_Request& request,
    proto::handlers::UpdateOrbisphereRecordSubscription_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::UpdateOrbisphereRecordSubscriptionRequest update;
  update.set_subscription_id(request.subscription_id());
  update.set_thread_id(request.thread_id());
  *update.mutable_record_space() = request.record_space();
  *update.mutable_rules() = request.rules();
  update.set_name(request.name());
  update.set_enabled(request.enabled());
  *update.mutable_report_alert_rules() = request.report_alert_rules();
  proto::api::UpdateOrbisphereRecordSubscriptionResponse answer;
  if (!context_->api()->UpdateOrbisphereRecordSubscription(update, &answer)) return false;
  response->set_success(answer.success());
  return answer.success();
}

bool Handlers::QuantifyOrbisphereRecordSpace(
    const proto::handlers::QuantifyOrbisphereRecordSpace_Request& request,
    proto::handlers::QuantifyOrbisphereRecordSpace_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::QuantifyOrbisphereRecordSpaceRequest quantify;
  quantify.set_record_type(request.record_type());
  quantify.set_orbisphere_org_id(request.orbisphere_org_id());
  *quantify.mutable_record_space() = request.record_space();
  proto::api::QuantifyOrbisphereRecordSpaceResponse answer;
  if (!context_->api()->QuantifyOrbisphereRecordSpace(quantify, &answer)) return false;
  response->set_size(answer.size());
  response->set_record_space_size_limit_exceeded(answer.record_space_size_limit_exceeded());
  return true;
}

}  // namespace syncer
