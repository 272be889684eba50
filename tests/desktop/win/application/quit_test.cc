// A host that quits while exchanges over TLS are in flight ends as any process does, with its own
// exit status and no signal: by exit(), by returning from main with the session alive, and right
// after Destroy.
//
// Each run is a process of this binary playing the role "quitting-host". It signs in against a
// server in the test's process whose certificate it refuses, so that every exchange breaks off in
// its handshake and the loops and a few callers of the transport keep starting new ones. Once a
// good many have ended, it quits while others are still in the middle of theirs.
//
// A host whose session is a static object ends so too when it quits while StartUpdating waits for
// the service: the exit breaks the call off and then destroys the session, never under the call.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/win/application/windowsapi.h"
#include "proto/api.pb.h"
#include "syncer/app/api/delegate.h"
#include "tests/desktop/win/application/desktop_host.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"
#include "tests/support/roles.h"

namespace test {
namespace {

constexpr char QUITTING_HOST_[] = "quitting-host";
constexpr char STATIC_HOST_[] = "static-host-quitting-while-it-starts-updating";
constexpr char URL_VARIABLE_[] = "TUVO_QUIT_URL";
constexpr char FOLDER_VARIABLE_[] = "TUVO_QUIT_FOLDER";
constexpr char HOW_VARIABLE_[] = "TUVO_QUIT_HOW";
constexpr char USER_ID_[] = "abcAE000001";
// Callers of the transport beside the session's own loops, each with one exchange at a time.
constexpr int CALLERS_ = 4;
// Exchanges that end before the host quits: by then every caller and loop is well under way.
constexpr int EXCHANGES_BEFORE_QUITTING_ = 8;
constexpr int RUNS_PER_WAY_ = 7;

enum class Way { EXIT, RETURN_WITH_SESSION, AFTER_DESTROY };

struct NoDelegate : syncer::Delegate {
  void ApplyChanges(const syncer::Changes&) override {}
  void ClientShouldSignOut(proto::api::SignOutReason::Code) override {}
};

// The child: quits in the way that the environment names.
void QuitDuringExchanges() {
  const char* url = std::getenv(URL_VARIABLE_);
  const char* folder = std::getenv(FOLDER_VARIABLE_);
  const char* how = std::getenv(HOW_VARIABLE_);
  ASSERT_TRUE(url && folder && how);
  const Way way = static_cast<Way>(std::atoi(how));

  // Never destroyed unless the way of quitting says so, as a host may leave them to the exit; and
  // static, as the callers may outlive this function.
  static DesktopHost* host = new DesktopHost(ServiceAccount{url, url, USER_ID_, "token"}, folder);
  ASSERT_EQ(host->status(), tuvo::ApplicationBridge::InitStatus::OK);
  host->StartUpdating();
  static NoDelegate* const delegate = new NoDelegate;
  static syncer::WindowsAPI* const api =
      new syncer::WindowsAPI(delegate, url, "token", url, "agent", [](auto*) {});
  static std::atomic<bool> stopping = false;
  static std::atomic<int> ended = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < CALLERS_; ++i) {
    callers.emplace_back([] {
      while (!stopping) {
        proto::api::SyncerResponse response;
        api->Partial({}, &response);
        ++ended;
        ended.notify_all();
      }
    });
  }
  for (int now; (now = ended) < EXCHANGES_BEFORE_QUITTING_;) ended.wait(now);

  switch (way) {
    case Way::EXIT:
      std::exit(0);
    case Way::RETURN_WITH_SESSION:
      for (std::thread& caller : callers) caller.detach();
      return;
    case Way::AFTER_DESTROY:
      delete std::exchange(host, nullptr);
      stopping = true;
      api->StopAcceptingRequests();
      for (std::thread& caller : callers) caller.join();
      return;
  }
}
const Role QUITTING_HOST_ROLE_(QUITTING_HOST_, &QuitDuringExchanges);

// The child: a host whose session is a static object, and which returns from main while a thread
// of its own waits in StartUpdating for the inbox, which its service never answers. The exit
// breaks the update off, and then destroys the session.
void QuitWhileStartingToUpdate() {
  const char* folder = std::getenv(FOLDER_VARIABLE_);
  ASSERT_TRUE(folder);
  static std::atomic<bool> asked = false;
  static std::atomic<bool> never = false;
  static HttpServer* const service =
      new HttpServer([](const httplib::Request&, httplib::Response&) {
        asked = true;
        asked.notify_all();
        never.wait(false);
      });
  static DesktopHost host(ServiceAccount{service->url(), service->url(), USER_ID_, "token"},
                          folder);
  ASSERT_EQ(host.status(), tuvo::ApplicationBridge::InitStatus::OK);
  std::thread([] { host.session().StartUpdating(/*update_inbox=*/true); }).detach();
  asked.wait(false);
}
const Role STATIC_HOST_ROLE_(STATIC_HOST_, &QuitWhileStartingToUpdate);

std::string Tail(const std::string& path) {
  const std::string all = ReadFile(path);
  return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

std::string Entry(std::string name, const std::string& value) {
  name += '=';
  name += value;
  return name;
}

// Runs a child in a role, with the given environment; its status as waitpid gives it.
int RunChild(const char* role, std::vector<std::string> variables, const std::string& log) {
  const pid_t pid = StartRole(role, std::move(variables), log);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid ? status : -1;
}

// Runs a child in a role RUNS_PER_WAY_ times, each with a folder of its own; how many ended
// cleanly, and how the first that did not ended.
std::pair<int, std::string> RunChildren(const char* role, std::vector<std::string> variables) {
  int clean = 0;
  std::string failures;
  for (int run = 0; run < RUNS_PER_WAY_; ++run) {
    const TempFolder folder;
    const std::string log = folder / "log";
    std::vector<std::string> all = variables;
    all.push_back(Entry(FOLDER_VARIABLE_, folder.path()));
    const int status = RunChild(role, std::move(all), log);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++clean;
    } else if (failures.empty()) {
      failures = (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                      : "status " + std::to_string(status)) +
                 ":\n" + Tail(log);
    }
  }
  return {clean, failures};
}

TEST(QuitTest, EndsWithoutASignalWhileTlsExchangesAreInFlight) {
  const HttpServer server([](const httplib::Request&, httplib::Response&) {},
                          HttpServer::Security::SELF_SIGNED);
  const struct {
    Way way;
    const char* name;
  } ways[] = {{Way::EXIT, "exit()"},
              {Way::RETURN_WITH_SESSION, "returning from main with the session alive"},
              {Way::AFTER_DESTROY, "returning from main after Destroy"}};
  for (const auto& way : ways) {
    const auto [clean, failures] = RunChildren(
        QUITTING_HOST_, {Entry(URL_VARIABLE_, server.url()),
                         Entry(HOW_VARIABLE_, std::to_string(static_cast<int>(way.way)))});
    EXPECT_EQ(clean, RUNS_PER_WAY_) << way.name << ", first failure by " << failures;
  }
}

TEST(QuitTest, StaticSessionEndsCleanlyWhenTheExitBreaksOffStartUpdating) {
  const auto [clean, failures] = RunChildren(STATIC_HOST_, {});
  EXPECT_EQ(clean, RUNS_PER_WAY_) << "first failure by " << failures;
}

}  // namespace
}  // namespace test
