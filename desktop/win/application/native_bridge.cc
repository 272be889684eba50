// A window's lifetime: its creation by the session, readiness, shutdown, and the bare operations
// that the host sends its editor.

#include "tuvo/native_bridge.h"

#include <array>
#include <charconv>
#include <utility>

#include "desktop/win/application/session.h"
#include "desktop/win/application/window.h"
#include "proto/bridge.pb.h"
#include "tuvo/application_bridge.h"

namespace tuvo {

std::unique_ptr<NativeBridge> ApplicationBridge::CreateNativeBridge(std::intptr_t window) {
  session_->RequireInitialized();
  std::array<char, 24> handle;
  const auto end = std::to_chars(handle.begin(), handle.end(), window).ptr;
  std::string window_session_id = session_->presence_session_id_ + "/";
  window_session_id.append(handle.begin(), end);
  return std::unique_ptr<NativeBridge>(new NativeBridge(std::make_unique<NativeBridge::Window>(
      session_->database_.get(), session_->application_.get(), session_->host_.get(),
      std::move(window_session_id), session_->system_version_, session_->build_number_,
      session_->pool_.get())));
}

NativeBridge::Window::Window(syncer::Database* database, syncer::Application* application,
                             const syncer::Host* host, std::string window_session_id,
                             std::string system_version, std::int32_t build_number,
                             platform::ThreadPool* pool)
    : database_(database),
      application_(application),
      host_(host),
      window_session_id_(std::move(window_session_id)),
      system_version_(std::move(system_version)),
      build_number_(build_number),
      pool_(pool) {}

NativeBridge::NativeBridge(std::unique_ptr<Window> window) : window_(std::move(window)) {
  window_->bridge_ = this;
}

// The queued work of the window may still be running: it must end before the window goes.
NativeBridge::~NativeBridge() { ShutDown(); }

std::string NativeBridge::InitOptions(const std::optional<std::string>& object_id,
                                      const std::optional<std::string>& secret_path,
                                      bool open_signals_on_load, bool open_mole_on_load) {
  return window_->InitOptions(object_id, secret_path, open_signals_on_load, open_mole_on_load);
}

void NativeBridge::jsInitialized() {
  if (InitializeDelegate) InitializeDelegate();
}

bool NativeBridge::InvokeOp(std::string_view /*name*/, std::int32_t op, bool blocking) {
  proto::bridge::ToJs message;
  // Any number: the editor and the host agree on the ops that the schema does not name.
  message.set_op(static_cast<proto::bridge::ToJs::Op>(op));
  window_->Send(message, blocking);
  return true;
}

std::string NativeBridge::FromJsOpName(std::int32_t code) {
  std::array<char, 12> text;
  return std::string(text.begin(), std::to_chars(text.begin(), text.end(), code).ptr);
}

void NativeBridge::ShutDown() { window_->thread_count_->CloseAndWait(); }

}  // namespace tuvo
