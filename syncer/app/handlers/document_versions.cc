// A document's earlier versions and its spreadsheet formula imports, all through the service. A
// restore reaches the store and the editor only through the sync reply that the service answers
// with; the loads pass the service's answer to the editor; a refetch of imports is answered by the
// ordinary sync. Every field that a request maps is sent, set or not.

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"

namespace syncer {

bool Handlers::RestoreDocumentVersion(
    const proto::handlers::RestoreDocumentVersion_Request& request,
    proto::handlers::RestoreDocumentVersion_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::RestoreVersionRequest restore;
  db_->PrepareRestoreVersionRequest(&restore, request.message_id());
  proto::api::SyncerResponse answer;
  return ApplyServiceResponse(context_->api()->RestoreVersion(restore, &answer), answer);
}

bool Handlers::RestoreDocumentVersionFromHash(
    const proto::handlers::RestoreDocumentVersionFromHash_Request& request,
    proto::handlers::RestoreDocumentVersionFromHash_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::RestoreVersionFromHashRequest restore;
  restore.set_secret_path(request.secret_path());
  restore.set_thread_id(request.thread_id());
  restore.set_document_id(request.document_id());
  restore.set_version(request.version());
  restore.set_sequence(request.sequence());
  proto::api::SyncerResponse answer;
  return ApplyServiceResponse(context_->api()->RestoreVersionFromHash(restore, &answer), answer);
}

bool Handlers::LoadDocumentVersion(const proto::handlers::LoadDocumentVersion_Request& request,
                                   proto::handlers::LoadDocumentVersion_Response* response,
                                   Changes*) {
  if (context_ == nullptr) return false;
  proto::api::LoadDocumentVersionRequest load;
  load.set_thread_id(request.thread_id());
  load.set_document_id(request.document_id());
  load.set_version(request.version());
  load.set_secret_path(request.secret_path());
  load.set_sequence(request.sequence());
  proto::api::LoadDocumentVersionResponse answer;
  if (!context_->api()->LoadDocumentVersion(load, &answer)) return false;
  // The service's reason, and nothing else, when it cannot give the version.
  if (answer.has_error_message()) {
    response->set_error_message(answer.error_message());
    return true;
  }
  *response->mutable_document_data() = answer.document_data();
  *response->mutable_cell_sections() = answer.cell_sections();
  return true;
}

bool Handlers::LoadDocumentVersionHistory(
    const proto::handlers::LoadDocumentVersionHistory_Request& request,
    proto::handlers::LoadDocumentVersionHistory_Response* response, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::LoadDocumentVersionHistoryRequest load;
  load.set_thread_id(request.thread_id());
  load.set_document_id(request.document_id());
  load.set_newest_created_usec(request.newest_created_usec());
  load.set_secret_path(request.secret_path());
  load.set_focused_version(request.focused_version());
  load.set_oldest_created_usec(request.oldest_created_usec());
  proto::api::LoadDocumentVersionHistoryResponse answer;
  if (!context_->api()->LoadDocumentVersionHistory(load, &answer)) return false;
  // The service sends 0 for an end that the page does not have.
  if (answer.newest_created_usec() != 0) {
    response->set_newest_created_usec(answer.newest_created_usec());
  }
  if (answer.oldest_created_usec() != 0) {
    response->set_oldest_created_usec(answer.oldest_created_usec());
  }
  *response->mutable_versions() = answer.versions();
  return true;
}

bool Handlers::RefetchFormulaImports(const proto::handlers::RefetchFormulaImports_Request& request,
                                     proto::handlers::RefetchFormulaImports_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::RefetchFormulaImportsRequest refetch;
  refetch.set_document_id(request.document_id());
  refetch.set_secret_path(request.secret_path());
  refetch.set_import_range_id(request.import_range_id());
  proto::api::RefetchFormulaImportsResponse answer;
  return context_->api()->RefetchFormulaImports(refetch, &answer);
}

}  // namespace syncer
