// The editor's messages: which run on the pool, which become the host's callbacks, and which are
// not handled.

#include <vector>

#include "desktop/win/application/host_text.h"
#include "desktop/win/application/window.h"
#include "platform/threads.h"
#include "proto/bridge.pb.h"
#include "syncer/core/base/log.h"
#include "tuvo/native_bridge.h"

namespace tuvo {
namespace {

// The codes under which the editor sends the messages that the pool answers.
constexpr std::int32_t LOAD_DATA_CODE_ = proto::bridge::FromJs::LOAD_DATA;
constexpr std::int32_t CALL_HANDLER_CODE_ = proto::bridge::FromJs::CALL_HANDLER;

}  // namespace

void NativeBridge::handleMessagePbLiteWithCode(std::string_view pblite, std::int32_t code) {
  const CallCounter::Entry entry(*window_->thread_count_);
  if (!entry) {
    LOG(WARN) << "NativeBridge has shut down. Cancelling handleMessagePbLiteWithCode call.";
    return;
  }
  window_->Route(pblite, code);
}

void NativeBridge::doHandleMessagePbLiteWithCode(std::string_view pblite, std::int32_t code) {
  window_->Route(pblite, code);
}

void NativeBridge::Window::Route(std::string_view pblite, std::int32_t code) {
  // The code alone decides what goes to the pool; the message is parsed there.
  if (code == LOAD_DATA_CODE_) {
    return Queue(pblite, "NativeBridge has shut down. Cancelling LoadDataThreadMethod call.",
                 &Window::LoadData);
  }
  if (code == CALL_HANDLER_CODE_) {
    return Queue(pblite, "NativeBridge has shut down. Cancelling CallHandlerThreadMethod call.",
                 &Window::CallHandler);
  }

  const std::string text = ValidUtf8(pblite);
  proto::bridge::FromJs message;
  if (!message.ParsePartialFromPbLiteString(text)) {
    // The text can hold document content and secret paths: only its size is logged.
    LOG(ERROR) << "Could not parse pblite-encoded bridge message: " << pblite.size() << " bytes";
    return;
  }
  RouteOp(message);
}

void NativeBridge::Window::RouteOp(const proto::bridge::FromJs& message) {
  using proto::bridge::FromJs;
  NativeBridge& bridge = *bridge_;
  switch (message.op()) {
    case FromJs::LOCAL_HISTORY_STATE_CHANGE:
      if (bridge.LocalHistoryStateChangeDelegate) {
        const auto& change = message.local_history_state_change();
        bridge.LocalHistoryStateChangeDelegate(change.can_undo(), change.can_redo());
      }
      return;
    case FromJs::OPEN_LINK:
      if (bridge.OpenLinkDelegate) bridge.OpenLinkDelegate(ValidUtf8(message.open_link().url()));
      return;
    case FromJs::SET_OPEN_MOLE_OBJECT_IDS:
      if (bridge.SetOpenMoleObjectIdsDelegate) {
        std::vector<std::string> ids;
        for (const std::string& id : message.set_open_mole_object_ids().object_ids()) {
          ids.push_back(ValidUtf8(id));
        }
        bridge.SetOpenMoleObjectIdsDelegate(ids);
      }
      return;
    case FromJs::SIGN_OUT:
      // The editor's sign-out always takes the local store with it.
      if (bridge.SignOutDelegate) bridge.SignOutDelegate(/*delete_database=*/true);
      return;
    case FromJs::SET_ACTIVE_DOCUMENT_EDITOR:
      if (bridge.SetEditorDocumentDelegate) {
        bridge.SetEditorDocumentDelegate(
            ValidUtf8OrAbsent(message.set_active_document_editor().document_id()));
      }
      return;
    case FromJs::SET_FOREGROUND_OBJECT:
      if (bridge.SetForegroundObjectDelegate) {
        const auto& object = message.set_foreground_object();
        bridge.SetForegroundObjectDelegate(ValidUtf8(object.id()),
                                           ValidUtf8OrAbsent(object.title()), object.can_go_back(),
                                           object.can_go_forward());
      }
      return;
    // What the host does for the editor: exports, prints and imports are answered by request id
    // once the host is done; the other actions are not answered.
    case FromJs::EXPORT_TO_FILE:
      return ExportToFile(message.request_id(), message.export_to_file());
    case FromJs::PRINT_DOCUMENT:
      return PrintDocument(message.request_id(), message.print_document());
    case FromJs::IMPORT_FILE:
      return ImportFile(message.request_id(), message.import_file());
    case FromJs::OPEN_OBJECT_IN_NEW_WINDOW:
      return OpenWindow(message.open_object_in_new_window());
    case FromJs::SWITCH_ACCOUNT:
      return SwitchAccount(message.switch_account());
    case FromJs::DOWNLOAD_FILE:
      return DownloadFile(message.download_file());
    case FromJs::PASTE:
      if (bridge.PasteDelegate) bridge.PasteDelegate();
      return;
    case FromJs::SEND_PRESENCE:
      return SendPresence(message.send_presence());
    case FromJs::SEND_TRANSIENT_SECTIONS:
      return SendTransientSections(message.send_transient_sections());
    default:
      LOG(WARN) << "BRIDGE Unhandled bridge operation " << static_cast<std::int32_t>(message.op());
      return;
  }
}

}  // namespace tuvo
