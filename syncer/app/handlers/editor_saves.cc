// What the document editor saves: the sections it changed, a ticked checklist item, and a
// diagnostic dump of one thread's stored objects.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "proto/rollouts.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/stored_objects.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/state/preferences.h"

namespace syncer {

bool Handlers::UpdateFromEditor(const proto::handlers::UpdateFromEditor_Request& request,
                                proto::handlers::UpdateFromEditor_Response*, Changes* changes) {
  proto::rollouts::RolloutState rollouts;
  db_->preferences()->GetRolloutState(&rollouts);
  // The stored order of the document's sections, from which the new positions are worked out.
  std::vector<std::string> section_ids;
  if (rollouts.syncer_position_path_update()) {
    section_ids = ReadIndex("Section/" + request.document_id());
  }
  return storage().UpdateFromEditor(request.thread_id(), request.document_id(),
                                    request.document_data(), changes, section_ids, rollouts);
}

bool Handlers::ToggleSectionCheckedState(
    const proto::handlers::ToggleSectionCheckedState_Request& request,
    proto::handlers::ToggleSectionCheckedState_Response*, Changes* changes) {
  std::optional<Section> section = Load<Section>(request.section_id(), /*follow_temp_ids=*/true);
  if (!section) return false;

  const bool checked = request.has_checked() ? request.checked() : !section->attributes().checked();
  section->mutable_attributes()->set_checked(checked);
  section->set_updated_usec(timestamp());
  // The service stamps its own time.
  MarkDirty(&*section, {Section::kAttributesFieldNumber});
  return storage().Write(*section, changes);
}

bool Handlers::GetEditorDiagnosticReport(
    const proto::handlers::GetEditorDiagnosticReport_Request& request,
    proto::handlers::GetEditorDiagnosticReport_Response* response, Changes*) {
  Payload payload;
  if (!storage().Read(request.thread_id(), payload.add_threads(), /*follow_temp_ids=*/true)) {
    return false;
  }
  const CollectThreadObject collect(request, &payload);
  ForEachStoredObject<ThreadMember>(storage(), collect);
  ForEachStoredObject<InvitedThreadMember>(storage(), collect);
  ForEachStoredObject<Document>(storage(), collect);
  ForEachStoredObject<Message>(storage(), collect);
  ForEachStoredObject<Section>(storage(), collect);

  std::ostringstream report;
  if (!WritePayloadJson(payload, report)) return false;
  response->set_report(std::move(report).str());
  return true;
}

}  // namespace syncer
