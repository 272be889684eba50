// The editor's data loads and handler calls, which run on the session's pool and answer the editor
// with the request's id.

#include <string>
#include <utility>

#include "desktop/win/application/editor_messages.h"
#include "desktop/win/application/host_text.h"
#include "desktop/win/application/window.h"
#include "platform/threads.h"
#include "proto/bridge.pb.h"
#include "proto/handlers.pb.h"
#include "syncer/app/application.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"

namespace tuvo {

void NativeBridge::Window::Queue(std::string_view pblite, const char* refusal,
                                 void (Window::*work)(const proto::bridge::FromJs& message)) {
  // The window may be gone by the time the work runs: it is reached only once the work has
  // entered the shared count, which keeps the window's shutdown waiting.
  pool_->Run([counter = thread_count_, window = this, text = std::string(pblite), refusal, work] {
    const CallCounter::Entry entry(*counter);
    if (!entry) {
      LOG(WARN) << refusal;
      return;
    }
    proto::bridge::FromJs message;
    if (!message.ParsePartialFromPbLiteString(ValidUtf8(text))) return;
    (window->*work)(message);
  });
}

void NativeBridge::Window::LoadData(const proto::bridge::FromJs& message) {
  proto::handlers::LoadData_Request request;
  *request.mutable_load_data_request() = message.load_data();
  proto::handlers::LoadData_Response response;
  syncer::Changes changes(syncer::Changes::LOCAL);
  // A load always answers; what could not be read is absent from the answer.
  application_->handlers()->LoadData(request, &response, &changes);

  proto::bridge::FromJsResponse reply;
  reply.mutable_load_data()->Swap(response.mutable_load_data_response());
  Respond(message.request_id(), reply);
}

void NativeBridge::Window::CallHandler(const proto::bridge::FromJs& message) {
  const syncer::CallHandler_Request& request = message.call_handler();
  std::string response_text;
  syncer::Changes changes(syncer::Changes::LOCAL);
  const bool ok = application_->handlers()->Call(request.handler(), request.request_pblite(),
                                                 &response_text, &changes, /*pblite=*/true);
  // What a failed call changed before it failed is announced all the same.
  AnnounceHandlerChanges(changes);

  proto::bridge::FromJsResponse reply;
  if (ok) {
    syncer::CallHandler_Response* call = reply.mutable_call_handler();
    call->set_success(true);
    call->set_response_pblite(std::move(response_text));
    changes.SerializeForJs(call->mutable_changes());
  }
  Respond(message.request_id(), reply);
}

void NativeBridge::Window::AnnounceHandlerChanges(const syncer::Changes& changes) {
  const NativeBridge& bridge = *bridge_;
  if (bridge.UpdateWithHandlerChangesDelegate && !changes.empty()) {
    proto::bridge::ToJs message;
    message.set_op(proto::bridge::ToJs::UPDATE_FROM_HANDLER);
    changes.SerializeForJs(message.mutable_update_from_handler()->mutable_changes());
    if (std::string text; EditorText(message, &text)) bridge.UpdateWithHandlerChangesDelegate(text);
  }
  if (bridge.UpdateLinkedAccountDelegate && changes.unseen_signals_count_changed()) {
    if (std::string text; GetLinkedAccountUpdateMessage(*database_, /*clear=*/false, &text)) {
      bridge.UpdateLinkedAccountDelegate(text, database_->user_id());
    }
  }
  if (bridge.WarnDatabaseWriteErrorDelegate && changes.leveldb_write_error()) {
    bridge.WarnDatabaseWriteErrorDelegate();
  }
}

void NativeBridge::Window::Respond(std::int32_t request_id,
                                   const proto::bridge::FromJsResponse& response) {
  if (!bridge_->ToJsMessageDelegate) return;
  if (std::string text; EditorText(request_id, response, &text)) {
    bridge_->ToJsMessageDelegate(text, /*blocking=*/false);
  }
}

}  // namespace tuvo
