// Exporting, printing and importing, which the host does: the editor's request is completed from
// the store and handed to the host, and the host's answer goes back to the editor by request id.
// The window keeps nothing between the two.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/win/application/host_text.h"
#include "desktop/win/application/window.h"
#include "proto/api.pb.h"
#include "proto/bridge.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/api/parsed_size.h"
#include "syncer/app/application.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/storage/storage.h"
#include "tuvo/native_bridge.h"

namespace tuvo {
namespace {

// Asked of the host's translation when a document has no title.
constexpr char UNTITLED_[] = "Untitled";
constexpr std::int32_t NO_REQUEST_ = -1;
constexpr char IMPORT_CONNECTION_FAILED_[] =
    "We could not connect to Tuvo. There may be a problem with your network connection, or there "
    "may be a temporary error with the service.";

// The service's answer to an import, which the host hands on.
bool ParseImportAnswer(std::span<const std::uint8_t> bytes,
                       proto::api::ImportFileResponse* response) {
  const std::string_view wire(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const syncer::BudgetedParse parse =
      syncer::ParseWithinBudget(wire, syncer::LARGEST_PARSED_ANSWER_, response);
  if (parse == syncer::BudgetedParse::TOO_LARGE) {
    LOG(ERROR) << "Import answer of " << bytes.size() << " bytes refused: it would pass "
               << syncer::LARGEST_PARSED_ANSWER_ << " bytes once parsed";
  }
  return parse == syncer::BudgetedParse::PARSED;
}

// The extension that names the host's format; none for a type that cannot be exported.
std::optional<std::string_view> Extension(proto::bridge::ExportFileType file_type) {
  switch (file_type) {
    case proto::bridge::PDF:
      return "pdf";
    case proto::bridge::DOCX:
      return "docx";
    case proto::bridge::HTML:
      return "html";
    case proto::bridge::XLSX:
      return "xlsx";
    case proto::bridge::CSV:
      return "csv";
    default:
      return std::nullopt;
  }
}

// A file name's worth of title for the printer's queue: without the separators of a path.
std::string WithoutSlashes(std::string title) {
  std::erase(title, '/');
  std::erase(title, '\\');
  return title;
}

}  // namespace

std::optional<std::string> NativeBridge::Window::DocumentTitle(
    const std::string& document_id) const {
  const std::optional<syncer::Document> document =
      database_->storage()->Load<syncer::Document>(document_id, /*follow_temp_ids=*/true);
  if (!document) return std::nullopt;
  if (document->has_title()) return ValidUtf8(document->title());
  if (!bridge_->TranslateDelegate) return UNTITLED_;
  return ValidUtf8(bridge_->TranslateDelegate(UNTITLED_));
}

void NativeBridge::Window::ExportToFile(std::int32_t request_id,
                                        const proto::bridge::FromJs_ExportToFile& request) {
  const std::optional<std::string_view> extension = Extension(request.file_type());
  if (!extension) return bridge_->ExportedToFile(request_id, false);
  // The host exports what the service has: the local edits go first.
  application_->SavePayloads();
  // Not yet known to the service, so not to be exported from it.
  if (syncer::ID::IsTempId(request.document_id())) {
    return bridge_->ExportedToFile(request_id, false);
  }
  const std::optional<std::string> title = DocumentTitle(request.document_id());
  if (!title || !bridge_->ExportToFileDelegate) return;
  bridge_->ExportToFileDelegate(request_id, *title, std::string(*extension),
                                ValidUtf8(request.document_id()), ValidUtf8(request.secret_path()),
                                ValidUtf8(request.table_id()), ValidUtf8(request.document_html()),
                                ValidUtf8(request.print_options()), ValidUtf8(request.blob_ids()));
}

void NativeBridge::Window::PrintDocument(std::int32_t request_id,
                                         const proto::bridge::FromJs_PrintDocument& request) {
  application_->SavePayloads();
  if (syncer::ID::IsTempId(request.document_id())) {
    return bridge_->PrintedDocument(request_id, false);
  }
  const std::optional<std::string> title = DocumentTitle(request.document_id());
  if (!title || !bridge_->PrintDocumentDelegate) return;
  bridge_->PrintDocumentDelegate(request_id, WithoutSlashes(*title),
                                 ValidUtf8(request.document_id()), ValidUtf8(request.secret_path()),
                                 ValidUtf8(request.document_html()),
                                 ValidUtf8(request.print_options()), ValidUtf8(request.blob_ids()));
}

void NativeBridge::Window::ImportFile(std::int32_t request_id,
                                      const proto::bridge::FromJs_ImportFile& request) {
  if (!bridge_->ImportFileDelegate) return;
  bridge_->ImportFileDelegate(request_id, ValidUtf8(request.folder_id()));
}

void NativeBridge::Window::ImportedFile(std::int32_t request_id,
                                        std::optional<std::span<const std::uint8_t>> fetch_bytes,
                                        bool error) {
  proto::bridge::FromJsResponse reply;
  proto::api::ImportFileResponse response;
  if (fetch_bytes && ParseImportAnswer(*fetch_bytes, &response)) {
    if (response.show_failure_message()) {
      // The service refused the file: nothing of it is applied.
      reply.mutable_import_file()->set_error_message(ValidUtf8(response.failure_message()));
    } else {
      // What is applied reaches the editors through the session's delegate; the editor learns of
      // the thread whether or not it applied.
      application_->UpdateFromNetwork(response.syncer_response(), syncer::Source::PARTIAL);
      if (request_id == NO_REQUEST_) {
        if (bridge_->OpenWindowDelegate) {
          bridge_->OpenWindowDelegate(ValidUtf8(response.thread_id()), std::string());
        }
        return;
      }
      reply.mutable_import_file()->set_thread_id(ValidUtf8(response.thread_id()));
    }
  }
  if (error) reply.mutable_import_file()->set_error_message(IMPORT_CONNECTION_FAILED_);
  Respond(request_id, reply);
}

void NativeBridge::ExportedToFile(std::int32_t request_id, bool success) {
  proto::bridge::FromJsResponse reply;
  reply.mutable_export_to_file()->set_success(success);
  window_->Respond(request_id, reply);
}

void NativeBridge::PrintedDocument(std::int32_t request_id, bool success) {
  proto::bridge::FromJsResponse reply;
  reply.mutable_print_document()->set_success(success);
  window_->Respond(request_id, reply);
}

void NativeBridge::ImportedFile(std::int32_t request_id,
                                std::optional<std::span<const std::uint8_t>> fetch_bytes,
                                bool error) {
  window_->ImportedFile(request_id, fetch_bytes, error);
}

}  // namespace tuvo
