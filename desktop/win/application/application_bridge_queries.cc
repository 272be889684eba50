// The session's answers to the host's questions, and the two services that need no session:
// wiping a user's store and writing a diagnostic report.

#include <cstdio>
#include <optional>

#include "desktop/win/application/editor_messages.h"
#include "desktop/win/application/host_text.h"
#include "desktop/win/application/log_channels.h"
#include "desktop/win/application/session.h"
#include "platform/known_folders.h"
#include "platform/private_file.h"
#include "proto/syncer.pb.h"
#include "syncer/app/application.h"
#include "syncer/core/base/diagnostic.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"
#include "tuvo/application_bridge.h"

namespace tuvo {
namespace {

constexpr char DIAGNOSTIC_PREFIX_[] = "tuvo-diagnostic-";
constexpr char DIAGNOSTIC_SUFFIX_[] = ".txt";

}  // namespace

bool ApplicationBridge::DatabaseIsEmpty() const {
  session_->RequireInitialized();
  return session_->database_->Empty();
}

std::optional<std::string> ApplicationBridge::GetCompanyName() const {
  session_->RequireInitialized();
  const syncer::Database& database = *session_->database_;
  const std::optional<syncer::User> user =
      database.storage()->Load<syncer::User>(database.user_id(), /*follow_temp_ids=*/true);
  if (!user || !user->company_data().has_name()) return std::nullopt;
  return ValidUtf8(user->company_data().name());
}

bool ApplicationBridge::HasUnseenSignals() const {
  CHECK(IsMainThread());
  session_->RequireInitialized();
  return session_->database_->local_indexes()->SignalsNumUnseen() > 0;
}

bool ApplicationBridge::ShouldOpenObjectInMole(std::string_view object_id) const {
  session_->RequireInitialized();
  const std::string id = ValidUtf8(object_id);
  if (syncer::ID::Type(id) != proto::id::THREAD) return false;
  const std::optional<syncer::Thread> thread =
      session_->database_->storage()->Load<syncer::Thread>(id, /*follow_temp_ids=*/true);
  if (!thread) return false;
  return thread->thread_class() == proto::threads::ThreadEnum::TWO_PERSON_CHAT ||
         thread->thread_class() == proto::threads::ThreadEnum::GROUP_CHAT;
}

std::string ApplicationBridge::GetElementResourcesDirectory() const {
  session_->RequireInitialized();
  return session_->ElementResourcesDirectory();
}

std::string ApplicationBridge::GetElementResourceFilePath(std::string_view element_config_id,
                                                          std::string_view version,
                                                          std::string_view path) const {
  std::string file_path;
  if (!session_->application().GetResourceFilePath(ValidUtf8(element_config_id), ValidUtf8(version),
                                                   ValidUtf8(path), &file_path)) {
    return "";
  }
  return file_path;
}

std::map<std::string, std::string> ApplicationBridge::GetHostDictionary() const {
  session_->RequireInitialized();
  const syncer::Host& host = *session_->host_;
  return {{"api_base_url", ValidUtf8(host.api_base_url())},
          {"web_base_url", ValidUtf8(host.web_base_url())},
          {"cdn_base_url", ValidUtf8(host.cdn_base_url())},
          {"elements_base_host", ValidUtf8(host.elements_base_host())}};
}

std::string ApplicationBridge::GetLinkedAccountInitializationData(bool clear) const {
  session_->RequireInitialized();
  std::string text;
  if (!GetLinkedAccountUpdateMessage(*session_->database_, clear, &text)) return "";
  return text;
}

bool ApplicationBridge::WipeDatabase(std::string_view user_id, std::string_view directory) {
  // The directory is a path, and passes as it is; the user id names the store as Initialize does.
  return syncer::Database::WipeDatabase(ValidUtf8(user_id), std::string(directory),
                                        std::string(DefaultApiBaseUrl()));
}

std::string ApplicationBridge::GenerateDiagnostic() {
  // The report holds the log, so its file is a new one that only its owner can read: no other
  // user can have made it in advance, nor read it meanwhile.
  std::string path;
  std::FILE* const report = platform::CreatePrivateFile(
      platform::TemporaryFolder(), DIAGNOSTIC_PREFIX_, DIAGNOSTIC_SUFFIX_, &path);
  if (!report) return "";
  // An incomplete report is of use all the same.
  static_cast<void>(diagnostic::GenerateDiagnostic(report, {DefaultLogFilePath()}));
  std::fclose(report);
  return path;
}

}  // namespace tuvo
