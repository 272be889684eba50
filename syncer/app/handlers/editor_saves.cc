// What the document editor saves: the sections it changed, a ticked checklist item, and a
// diagnostic dump of one thread's stored objects.

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <optional>
#include <string>
#include <vector>

#include "proto/rollouts.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/state/preferences.h"

namespace syncer {
namespace {

// Appends to `list` a copy of each stored object of the class T that belongs to the thread.
template <typename T>
void CollectThreadObjects(const Storage& storage, proto::id::Type kind,
                          const std::string& thread_id,
                          google::protobuf::RepeatedPtrField<T>* list) {
  storage.ReadType(kind, [&](const leveldb::Slice&, const google::protobuf::Message& object) {
    if (object.GetDescriptor() != T::descriptor()) return;
    const auto& typed = static_cast<const T&>(object);
    if (typed.thread_id() == thread_id) *list->Add() = typed;
  });
}

}  // namespace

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
  const std::string& thread_id = request.thread_id();
  Payload payload;
  if (!storage().Read(thread_id, payload.add_threads(), /*follow_temp_ids=*/true)) return false;
  CollectThreadObjects(storage(), proto::id::THREAD_MEMBER, thread_id,
                       payload.mutable_thread_members());
  CollectThreadObjects(storage(), proto::id::INVITED_THREAD_MEMBER, thread_id,
                       payload.mutable_invited_thread_members());
  CollectThreadObjects(storage(), proto::id::DOCUMENT, thread_id, payload.mutable_documents());
  CollectThreadObjects(storage(), proto::id::MESSAGE, thread_id, payload.mutable_messages());
  CollectThreadObjects(storage(), proto::id::SECTION, thread_id, payload.mutable_sections());

  std::string report;
  {
    google::protobuf::io::StringOutputStream stream(&report);
    if (!payload.SerializePartialToZeroCopyJsonStream(/*compact=*/true, &stream)) return false;
  }
  response->set_report(std::move(report));
  return true;
}

}  // namespace syncer
