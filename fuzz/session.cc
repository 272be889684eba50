/*
 * Opens one engine session on the first call of Session and hands the same one to each later call.
 * Make gathers the callbacks and settings, then initialises on a short-lived thread; a failed step
 * ends the process, so callers get only a session whose store and indexes are ready.
 */
#include "fuzz/session.h"

#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "syncer/core/base/log.h"
#include "tuvo/device_version.h"

namespace fuzz {
namespace {

// Thousands of runs a second would drown the fuzzer's own lines.
class SilentChannel final : public syncer::Log::Channel {
 public:
  void AddMessage(const syncer::LogMessage&) override {}
};

// Nothing listens on the discard port of loopback.
constexpr char REFUSING_SERVICE_[] = "http://127.0.0.1:9";

tuvo::ApplicationBridge* Make() {
  syncer::Log::instance().AddChannel(std::make_shared<SilentChannel>());
  // A writable array, since mkdtemp replaces the X's in place.
  char folder[] = "/tmp/tuvo-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }

  auto* session = new tuvo::ApplicationBridge;
  session->ToJsMessageDelegate = [](const std::string&, const std::string&) {};
  session->SignOutDelegate = [](bool) {};
  session->NotificationDelegate = [](auto&&...) {};
  session->UpdateLinkedAccountDelegate = [](const std::string&, const std::string&) {};
  session->UpdateUnsavedChangesDelegate = [](const std::string&, const std::string&) {};
  session->WarnDatabaseWriteErrorDelegate = [] {};

  tuvo::SessionSettings settings;
  settings.directory = folder;
  settings.user_id = "abcAE000001";
  settings.session_token = "fuzz-token";
  settings.user_agent = "tuvo-fuzz";
  settings.system_version = "Linux (fuzz)";
  settings.build_number = 1;
  // These addresses are read only because host_data stays unset.
  settings.api_base_url = REFUSING_SERVICE_;
  settings.web_base_url = REFUSING_SERVICE_;
  settings.cdn_base_url = REFUSING_SERVICE_;
  settings.elements_base_host = "127.0.0.1";

  // The thread may borrow the locals by reference because join returns before they go out of
  // scope. It marks itself as the main thread first, as Initialize must run there.
  std::thread([&] {
    tuvo::ApplicationBridge::SetMainThread();
    tuvo::DeviceVersion::Init("0.0.0", 1, "Linux (fuzz)", "Fuzzing machine");
    if (session->Initialize(settings) != tuvo::ApplicationBridge::InitStatus::OK ||
        !session->InitializeIndexes()) {
      std::fprintf(stderr, "The fuzzers' session did not open in %s\n", folder);
      std::abort();
    }
  }).join();
  return session;
}

}  // namespace

// Never destroyed: the fuzzer ends the process when it is done.
tuvo::ApplicationBridge& Session() {
  // The language runs this initialiser once even if several threads arrive together; the others
  // wait for Make.
  static tuvo::ApplicationBridge* const session = Make();
  return *session;
}

}  // namespace fuzz
