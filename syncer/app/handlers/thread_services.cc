// What the service keeps and does for a thread beyond its objects: who has read a presentation and
// which of its slides, and the thread's video meeting. Nothing is stored; each handler passes the
// request on and the answer back.

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

bool Handlers::UpdateInsightsData(const proto::handlers::UpdateInsightsData_Request& request,
                                  proto::handlers::UpdateInsightsData_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::UpdateThreadInsightsRequest update;
  update.set_thread_id(request.thread_id());
  update.set_secret_path(request.secret_path());
  *update.mutable_read_slide_ids() = request.read_slide_ids();
  proto::api::GenericResponse response;
  return context_->api()->UpdateThreadInsights(update, &response) && !response.has_error();
}

bool Handlers::GetInsightsData(const proto::handlers::GetInsightsData_Request& request,
                               proto::handlers::GetInsightsData_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::GetThreadInsightsRequest get;
  get.set_thread_id(request.thread_id());
  proto::api::GetThreadInsightsResponse insights;
  if (!context_->api()->GetThreadInsights(get, &insights) || insights.has_error()) return false;
  for (const proto::api::GetThreadInsightsResponse_ReaderData& reader : insights.readers()) {
    proto::handlers::GetInsightsData_Response_Reader* added = response->add_readers();
    added->set_user_id(reader.user_id());
    *added->mutable_seen_slide_section_ids() = reader.seen_slide_section_ids();
  }
  return true;
}

bool Handlers::PerformZoomAction(const proto::handlers::PerformZoomAction_Request& request,
                                 proto::handlers::PerformZoomAction_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::PerformZoomActionRequest action;
  action.set_thread_id(request.thread_id());
  action.set_action_type(request.action_type());
  proto::api::PerformZoomActionResponse answer;
  if (!context_->api()->PerformZoomAction(action, &answer)) return false;
  response->set_success(answer.success());
  if (answer.has_start_meeting_response()) {
    *response->mutable_zoom_start_meeting_response() = answer.start_meeting_response();
  }
  // A meeting that the service would not start yields no response, whatever details came with it.
  return answer.success();
}

}  // namespace syncer
