// What the editor asks the host to do outside its window: open an object in a new window, switch
// accounts, download a file, paste, and send the window's presence and transient sections on the
// host's websocket. None is answered; each makes at most one callback.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "desktop/win/application/host_text.h"
#include "desktop/win/application/window.h"
#include "proto/bridge.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/storage/storage.h"
#include "tuvo/native_bridge.h"

namespace tuvo {
namespace {

constexpr std::int64_t USEC_PER_MSEC_ = 1000;

// A text field that the host receives as absent when it is not set.
std::optional<std::string> Present(bool has, const std::string& value) {
  if (!has) return std::nullopt;
  return ValidUtf8(value);
}

}  // namespace

void NativeBridge::Window::OpenWindow(const proto::bridge::FromJs_OpenObjectInNewWindow& request) {
  std::string object_id = request.object_id();
  std::optional<std::string> secret_path;
  if (!request.secret_path().empty()) secret_path = ValidUtf8(request.secret_path());
  if (object_id.empty()) {
    if (!secret_path) {
      LOG(ERROR) << "OPEN_OBJECT_IN_NEW_WINDOW with no parameter";
      return;
    }
    std::optional<std::string> found = database_->autocomplete()->GetIdForSecretPath(*secret_path);
    if (!found) {
      // The path itself is a credential: it stays out of the log.
      LOG(ERROR) << "Unknown secret path";
      return;
    }
    object_id = std::move(*found);
  }
  if (bridge_->OpenWindowDelegate) bridge_->OpenWindowDelegate(ValidUtf8(object_id), secret_path);
}

void NativeBridge::Window::SwitchAccount(const proto::bridge::FromJs_SwitchAccount& request) {
  if (!bridge_->SwitchAccountDelegate) return;
  const syncer::Storage& storage = *database_->storage();
  const std::optional<syncer::User> signed_in =
      storage.Load<syncer::User>(database_->user_id(), /*follow_temp_ids=*/true);
  const std::optional<syncer::User> target =
      storage.Load<syncer::User>(request.user_id(), /*follow_temp_ids=*/true);

  std::optional<std::string> multi_account_id, email, company_id;
  if (signed_in) {
    multi_account_id = Present(signed_in->has_multi_account_id(), signed_in->multi_account_id());
  }
  if (target) {
    if (target->emails_size() > 0) email = ValidUtf8(target->emails(0).address());
    company_id = Present(target->company_data().has_id(), target->company_data().id());
  }
  bridge_->SwitchAccountDelegate(ValidUtf8(request.user_id()), email, company_id, multi_account_id);
}

void NativeBridge::Window::DownloadFile(const proto::bridge::FromJs_DownloadFile& request) {
  if (!bridge_->DownloadFileDelegate) return;
  bridge_->DownloadFileDelegate(ValidUtf8(request.thread_id()),
                                Present(request.has_secret_path(), request.secret_path()),
                                ValidUtf8(request.file().hash()), ValidUtf8(request.file().name()));
}

void NativeBridge::Window::SendPresence(const proto::bridge::FromJs_SendPresence& request) {
  // Whoever the editor says it is, the frame speaks for this user and this window.
  syncer::Session session = request.session();
  session.set_user_id(database_->user_id());
  session.set_session_id(window_session_id_);
  session.set_device(proto::http::Device::WINDOWS);
  session.set_now(syncer::timestamp() / USEC_PER_MSEC_);
  SendToWebSocket(session);
}

void NativeBridge::Window::SendTransientSections(
    const proto::bridge::FromJs_SendTransientSections& request) {
  syncer::Session session;
  session.set_transient_sections_packet(request.packet());
  SendToWebSocket(session);
}

void NativeBridge::Window::SendToWebSocket(const syncer::Session& frame) {
  if (!bridge_->WebSocketMessageDelegate) return;
  const std::string bytes = frame.SerializePartialAsString();
  bridge_->WebSocketMessageDelegate(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tuvo
