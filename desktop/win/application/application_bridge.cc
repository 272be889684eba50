// The session's lifetime: Initialize, InitializeIndexes and Destroy.

#include "tuvo/application_bridge.h"

#include <stdexcept>
#include <utility>

#include "desktop/win/application/device_description.h"
#include "desktop/win/application/editor_messages.h"
#include "desktop/win/application/guid.h"
#include "desktop/win/application/host_text.h"
#include "desktop/win/application/session.h"
#include "desktop/win/application/windowsapi.h"
#include "platform/file_system.h"
#include "platform/threads.h"
#include "proto/bridge.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/application.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "tuvo/native_bridge.h"

#ifndef TUVO_DEFAULT_API_BASE_URL
#error "The build names the default service."
#endif

namespace tuvo {
namespace {

// Keeps the fraction: 1,500 microseconds give 1.5.
double MillisecondsSince(std::int64_t start_usec) {
  return static_cast<double>(syncer::timestamp() - start_usec) / 1000.0;
}

// Takes only a failed status; an OK one fails the CHECK. Whatever is neither corruption nor an I/O
// error is reported as OTHER.
ApplicationBridge::InitStatus StatusOfFailedOpen(const leveldb::Status& status) {
  CHECK(!status.ok());
  if (status.IsCorruption()) return ApplicationBridge::InitStatus::CORRUPT;
  if (status.IsIOError()) return ApplicationBridge::InitStatus::IO_ERROR;
  return ApplicationBridge::InitStatus::OTHER;
}

void RequireArgument(bool present, const char* what) {
  if (!present) throw std::invalid_argument(what);
}

// Every argument is looked at before anything is built, so that a refused call changes nothing.
void CheckArguments(const SessionSettings& settings, const HostCallbacks& callbacks) {
  RequireArgument(!settings.directory.empty(), "The session needs a directory.");
  RequireArgument(!settings.user_id.empty(), "The session needs a user id.");
  RequireArgument(callbacks.to_js_message && callbacks.sign_out && callbacks.show_notification &&
                      callbacks.update_linked_account && callbacks.update_unsaved_changes &&
                      callbacks.warn_database_error,
                  "Every callback of the session must be set before Initialize.");
}

// The host's settings message when it gives one, else its four URLs. Null when the message does
// not parse; no message at all is as unreadable.
std::unique_ptr<syncer::Host> ReadHost(const SessionSettings& settings) {
  auto host = std::make_unique<syncer::Host>();
  if (settings.host_data) {
    const std::vector<std::uint8_t>& data = *settings.host_data;
    // A partial parse accepts a message that lacks required fields; only malformed bytes fail.
    if (data.empty() || !host->ParsePartialFromArray(data.data(), static_cast<int>(data.size()))) {
      return nullptr;
    }
    return host;
  }
  host->set_api_base_url(ValidUtf8(settings.api_base_url));
  host->set_web_base_url(ValidUtf8(settings.web_base_url));
  host->set_cdn_base_url(ValidUtf8(settings.cdn_base_url));
  host->set_elements_base_host(ValidUtf8(settings.elements_base_host));
  return host;
}

}  // namespace

std::string_view DefaultApiBaseUrl() { return TUVO_DEFAULT_API_BASE_URL; }

ApplicationBridge::Session::Session() = default;

// Destroy() copes with a session that was never initialized or is already torn down, so this needs
// no check.
ApplicationBridge::Session::~Session() { Destroy(); }

ApplicationBridge::InitStatus ApplicationBridge::Session::Initialize(
    const SessionSettings& settings, HostCallbacks callbacks) {
  const std::int64_t start_usec = syncer::timestamp();
  CHECK(IsMainThread());
  // A failure from OpenStore() leaves database_ set, so Destroy() must run before the next
  // attempt. After HOST_READ_ERROR there is no database yet, and Initialize() can be called again
  // directly.
  CHECK(!database_);
  CheckArguments(settings, callbacks);

  directory_ = settings.directory;
  user_id_ = ValidUtf8(settings.user_id);
  system_version_ = ValidUtf8(settings.system_version);
  build_number_ = settings.build_number;
  presence_session_id_ = NewGuid();
  host_ = ReadHost(settings);
  if (!host_) return InitStatus::HOST_READ_ERROR;

  if (const InitStatus status = OpenStore(); status != InitStatus::OK) return status;

  // Each layer keeps plain pointers to those built before it: the delegate gets the database, the
  // API the delegate, and the application all three. The order here must therefore stay the
  // reverse of the one in Destroy().
  delegate_ = std::make_unique<HostDelegate>(std::move(callbacks), database_.get());
  api_ = std::make_unique<syncer::WindowsAPI>(
      delegate_.get(), host_->api_base_url(), ValidUtf8(settings.session_token),
      host_->cdn_base_url(), ValidUtf8(settings.user_agent), DescribeDevice);
  application_ = std::make_unique<syncer::Application>(api_.get(), database_.get(), delegate_.get(),
                                                       ElementResourcesDirectory(),
                                                       /*use_updater=*/false);
  // Desktop notifications come only from the frames that the host marks as such.
  application_->SetNotificationSource(syncer::Source::NOTIFY);
  pool_ = std::make_unique<platform::ThreadPool>();

  LOG(INFO) << "APPLICATION Initialized in " << MillisecondsSince(start_usec) << "ms";
  return InitStatus::OK;
}

ApplicationBridge::InitStatus ApplicationBridge::Session::OpenStore() {
  database_ = std::make_unique<syncer::Database>();
  // Both start out OK. A repair_status still OK after a failed open means that the open's own
  // error is the one to report.
  leveldb::Status open_status, repair_status;
  if (!database_->Open(user_id_, directory_, std::string(DefaultApiBaseUrl()),
                       /*wipe_first=*/false, /*create_if_missing=*/true, &open_status,
                       &repair_status)) {
    // A repair that was tried failed for a reason of its own: a full disk, say.
    return StatusOfFailedOpen(repair_status.ok() ? open_status : repair_status);
  }
  database_->EnableThumbnailParcels();
  // Kept after Initialize() returns, because InitializeIndexes() builds the indexes from it in a
  // separate call.
  primed_objects_ = std::make_unique<syncer::Payload>();
  if (!database_->InitializeObjects(primed_objects_.get())) return InitStatus::LOAD_ERROR;
  return InitStatus::OK;
}

// Works once for each Initialize(). The payload is released whether or not the indexes load, so a
// second call returns false and a failed load cannot be tried again without starting the session
// anew.
bool ApplicationBridge::Session::InitializeIndexes() {
  if (!primed_objects_) return false;
  const std::int64_t start_usec = syncer::timestamp();
  syncer::Changes changes(syncer::Changes::LOCAL);
  const bool ok = database_->InitializeIndexes(*primed_objects_, &changes);
  primed_objects_.reset();
  LOG(INFO) << "APPLICATION Loaded indexes in " << MillisecondsSince(start_usec) << "ms";
  return ok;
}

// Enters the gate before looking at the application. In the other order, Destroy() could tear the
// application down between the check and the call's use of it. If the check throws, the entry,
// already constructed, is destroyed with the exception.
ApplicationBridge::Session::UpdateCall::UpdateCall(Session& session)
    : entry_(session.update_calls_) {
  if (!entry_) throw std::logic_error("The session is being destroyed.");
  session.RequireInitialized();
}

// May be called in any state, also after a failed Initialize() or twice in a row, since resetting
// an empty pointer does nothing.
void ApplicationBridge::Session::Destroy() {
  // The service calls in flight end at once, so that the queued loads and handler calls, which
  // the pool waits for, and the host's update calls, which this waits for, do not hold the
  // teardown up.
  if (api_) api_->StopAcceptingRequests();
  // Comes before the resets, because the update calls still inside use the objects that these
  // free.
  update_calls_.CloseAndWait();
  // Goes before the application, which its queued work may still be using. The rest follows from
  // user to used, so that no plain pointer outlives its target.
  pool_.reset();
  application_.reset();
  api_.reset();
  delegate_.reset();
  database_.reset();
  host_.reset();
  primed_objects_.reset();
  // Lets the same session be initialized again. Until then, an update call gets through the gate
  // but is refused by RequireInitialized().
  update_calls_.Reopen();
}

// The application is built after the database, the delegate and the API, so its presence vouches
// for theirs.
void ApplicationBridge::Session::RequireInitialized() const {
  if (!application_) throw std::logic_error("The session is not initialised.");
}

// The reference holds only until Destroy().
syncer::Application& ApplicationBridge::Session::application() const {
  RequireInitialized();
  return *application_;
}

// For the directory "data" and the user "u1", the absolute form of data/u1.staticResources.
std::string ApplicationBridge::Session::ElementResourcesDirectory() const {
  return platform::AbsolutePath(directory_ + "/" + user_id_ + ".staticResources");
}

// Sends nothing when EditorText() gives no text. The callback runs on the caller's thread, and
// neither pointer is checked, so the session must be initialized.
void ApplicationBridge::Session::PushToEditor(const proto::bridge::ToJs& message) const {
  std::string text;
  if (!EditorText(message, &text)) return;
  delegate_->callbacks().to_js_message(text, database_->user_id());
}

// One Session serves the bridge for its whole life; Destroy() empties it but does not replace it.
ApplicationBridge::ApplicationBridge() : session_(std::make_unique<Session>()) {}

ApplicationBridge::~ApplicationBridge() { Destroy(); }

ApplicationBridge::InitStatus ApplicationBridge::Initialize(const SessionSettings& settings) {
  // The callbacks are matched by position, so their order must follow that of HostCallbacks.
  return session_->Initialize(settings, {ToJsMessageDelegate, SignOutDelegate, NotificationDelegate,
                                         UpdateLinkedAccountDelegate, UpdateUnsavedChangesDelegate,
                                         WarnDatabaseWriteErrorDelegate});
}

bool ApplicationBridge::InitializeIndexes() {
  // Separates two cases: a session that is not initialized throws here, while one whose indexes
  // were already loaded returns false below.
  session_->RequireInitialized();
  return session_->InitializeIndexes();
}

void ApplicationBridge::Destroy() { session_->Destroy(); }

}  // namespace tuvo
