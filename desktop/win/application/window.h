// What a NativeBridge holds for its editor window: the session's objects it borrows, its presence
// session id, and the count of its calls in flight; and the work of the window's entry points.
//
// The borrowed objects belong to the session, which outlives the window. The fields never change
// after construction; the counter is shared with the loads and handler calls that the window
// queues on the session's pool, which may outlast it.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/win/application/call_counter.h"
#include "tuvo/native_bridge.h"

namespace platform {
class ThreadPool;
}  // namespace platform

namespace proto::bridge {
class FromJs;
class FromJsResponse;
class FromJs_DownloadFile;
class FromJs_ExportToFile;
class FromJs_ImportFile;
class FromJs_OpenObjectInNewWindow;
class FromJs_PrintDocument;
class FromJs_SendPresence;
class FromJs_SendTransientSections;
class FromJs_SwitchAccount;
class ToJs;
}  // namespace proto::bridge

namespace syncer {
class Application;
class Changes;
class Database;
class Host;
class InitOptions;
class Session;
}  // namespace syncer

namespace tuvo {

// Hidden, though nested in an exported class: it is no part of what the library offers.
struct __attribute__((visibility("hidden"))) NativeBridge::Window {
  Window(syncer::Database* database, syncer::Application* application, const syncer::Host* host,
         std::string window_session_id, std::string system_version, std::int32_t build_number,
         platform::ThreadPool* pool);

  // The initialisation options, and the objects that the window opens on.
  std::string InitOptions(const std::optional<std::string>& object_id,
                          const std::optional<std::string>& secret_path, bool open_signals_on_load,
                          bool open_mole_on_load) const;
  void FillSeedData(syncer::InitOptions* options, const std::optional<std::string>& object_id,
                    const std::optional<std::string>& secret_path) const;

  // An editor message: loads and handler calls go to the pool, the rest is handled here.
  void Route(std::string_view pblite, std::int32_t code);
  void RouteOp(const proto::bridge::FromJs& message);
  // Runs `work` with the message's parsed text on the pool, once the window lets it enter.
  void Queue(std::string_view pblite, const char* refusal,
             void (Window::*work)(const proto::bridge::FromJs& message));

  void LoadData(const proto::bridge::FromJs& message);
  void CallHandler(const proto::bridge::FromJs& message);
  // Tells the host what a handler call changed, before the editor has its reply.
  void AnnounceHandlerChanges(const syncer::Changes& changes);
  void Respond(std::int32_t request_id, const proto::bridge::FromJsResponse& response);

  // ---- What the editor asks the host to do: export, print and import, which the host answers
  // later by request id; new windows, accounts, downloads, the clipboard and the websocket.

  void ExportToFile(std::int32_t request_id, const proto::bridge::FromJs_ExportToFile& request);
  void PrintDocument(std::int32_t request_id, const proto::bridge::FromJs_PrintDocument& request);
  void ImportFile(std::int32_t request_id, const proto::bridge::FromJs_ImportFile& request);
  void ImportedFile(std::int32_t request_id,
                    std::optional<std::span<const std::uint8_t>> fetch_bytes, bool error);
  // The stored title of the document, or the host's word for a document without one; none when
  // the document is not stored.
  std::optional<std::string> DocumentTitle(const std::string& document_id) const;

  void OpenWindow(const proto::bridge::FromJs_OpenObjectInNewWindow& request);
  void SwitchAccount(const proto::bridge::FromJs_SwitchAccount& request);
  void DownloadFile(const proto::bridge::FromJs_DownloadFile& request);
  void SendPresence(const proto::bridge::FromJs_SendPresence& request);
  void SendTransientSections(const proto::bridge::FromJs_SendTransientSections& request);
  void SendToWebSocket(const syncer::Session& frame);

  // A message for the editor that the host starts, unless it cannot be written.
  void Send(const proto::bridge::ToJs& message, bool blocking = false);

  // Set by the NativeBridge that owns the window: its callbacks.
  NativeBridge* bridge_ = nullptr;

  syncer::Database* const database_;
  syncer::Application* const application_;
  const syncer::Host* const host_;
  const std::string window_session_id_;
  const std::string system_version_;
  const std::int32_t build_number_;
  platform::ThreadPool* const pool_;
  const std::shared_ptr<CallCounter> thread_count_ = std::make_shared<CallCounter>();
};

}  // namespace tuvo
