// UPDATE_DOCUMENT: the settings of a document as a whole, and the inbox summary of its thread.

#include <optional>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"

namespace syncer {

bool Handlers::UpdateDocument(const proto::handlers::UpdateDocument_Request& request,
                              proto::handlers::UpdateDocument_Response*, Changes* changes) {
  // Both the document and its thread must load, even when the request touches no field that the
  // inbox shows. Nothing is changed before both are there.
  std::optional<Document> document =
      Load<Document>(request.document_id(), /*follow_temp_ids=*/true);
  if (!document) return false;
  std::optional<Thread> thread = Load<Thread>(document->thread_id(), /*follow_temp_ids=*/true);
  if (!thread) return false;

  // The inbox shows a document's kind and title. The service keeps the thread's summary itself,
  // so the thread is written without a mark; it is listed once for each change.
  std::vector<const google::protobuf::Message*> objects = {&*document};
  // The same object that the list already points to, so every change below reaches the write
  // without being added again.
  Document& d = *document;
  if (request.has_miniapp_mode()) {
    // The mode and the title are each kept twice, in the document and in the thread's inbox
    // record, and both copies must change together or the inbox would show the old value.
    thread->mutable_inbox_record()->set_miniapp_mode_type(request.miniapp_mode().type());
    objects.push_back(&*thread);
    *d.mutable_miniapp_mode() = request.miniapp_mode();
    MarkDirty(&d, {Document::kMiniappModeFieldNumber});
  }
  if (request.has_theme()) {
    *d.mutable_theme() = request.theme();
    MarkDirty(&d, {Document::kThemeFieldNumber});
  }
  if (request.has_title()) {
    thread->mutable_inbox_record()->set_effective_title(request.title());
    // With a mode and a title in one request the list is document, thread, thread. Both thread
    // pointers lead to the same object, which holds both changes by the time of the write.
    objects.push_back(&*thread);
    d.set_title(request.title());
    MarkDirty(&d, {Document::kTitleFieldNumber});
  }
  if (request.has_local_time_offset()) {
    d.set_local_time_offset(request.local_time_offset());
    MarkDirty(&d, {Document::kLocalTimeOffsetFieldNumber});
  }
  // The test asks whether the field was sent, not whether it is true, so a request can switch
  // saving off. The outline and page divider switches work the same way.
  if (request.has_saving_enabled()) {
    d.set_saving_enabled(request.saving_enabled());
    MarkDirty(&d, {Document::kSavingEnabledFieldNumber});
  }
  if (request.has_show_outline()) {
    d.set_show_outline(request.show_outline());
    MarkDirty(&d, {Document::kShowOutlineFieldNumber});
  }
  if (request.has_show_page_dividers()) {
    d.set_show_page_dividers(request.show_page_dividers());
    MarkDirty(&d, {Document::kShowPageDividersFieldNumber});
  }
  // The options are replaced as a whole, not merged: a print option that the request leaves out is
  // lost from the document. The theme, the edit and template states and the style options behave
  // alike.
  if (request.has_print_options()) {
    *d.mutable_print_options() = request.print_options();
    MarkDirty(&d, {Document::kPrintOptionsFieldNumber});
  }
  if (request.has_local_time_offset_updated_sec()) {
    d.set_local_time_offset_updated_sec(request.local_time_offset_updated_sec());
    MarkDirty(&d, {Document::kLocalTimeOffsetUpdatedSecFieldNumber});
  }
  if (request.has_disable_edits_state()) {
    *d.mutable_disable_edits_state() = request.disable_edits_state();
    MarkDirty(&d, {Document::kDisableEditsStateFieldNumber});
  }
  // The country and the cell-copy status are marked only when they change.
  if (request.has_country_code() && request.country_code() != d.country_code()) {
    d.set_country_code(request.country_code());
    MarkDirty(&d, {Document::kCountryCodeFieldNumber});
  }
  // An unset flag reads as false, so sending false to a document that never had it changes and
  // marks nothing, while sending true does both.
  if (request.has_country_code_ever_changed() &&
      request.country_code_ever_changed() != d.country_code_ever_changed()) {
    d.set_country_code_ever_changed(request.country_code_ever_changed());
    MarkDirty(&d, {Document::kCountryCodeEverChangedFieldNumber});
  }
  if (request.has_mark_as_template_state()) {
    *d.mutable_mark_as_template_state() = request.mark_as_template_state();
    MarkDirty(&d, {Document::kMarkAsTemplateStateFieldNumber});
  }
  // Sending the status that the document already has is a no-op, so repeating it adds no further
  // mark.
  if (request.has_copy_cells_status() && request.copy_cells_status() != d.copy_cells_status()) {
    d.set_copy_cells_status(request.copy_cells_status());
    MarkDirty(&d, {Document::kCopyCellsStatusFieldNumber});
  }
  if (request.has_document_style_options()) {
    *d.mutable_document_style_options() = request.document_style_options();
    MarkDirty(&d, {Document::kDocumentStyleOptionsFieldNumber});
  }
  // The document is in the list from the start, so it is written even when no field was sent; the
  // thread joins only for a new mode or title.
  return storage().Write(objects, changes);
}

}  // namespace syncer
