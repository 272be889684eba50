// The session's answers to the host's questions, and the services that need no session.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <map>
#include <stdexcept>
#include <string>

#include "desktop/win/application/log_channels.h"
#include "desktop/win/application/session.h"
#include "platform/file_system.h"
#include "platform/private_file.h"
#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "tests/desktop/win/application/editor_text.h"
#include "tests/desktop/win/application/session_fixture.h"
#include "tests/support/files.h"
#include "tests/support/text_proto.h"
#include "tuvo/application_bridge.h"

namespace tuvo {
namespace {

using testing::HasSubstr;

// Adds a set of sample threads to the session fixture, for the tests that need a store with
// something in it.
class ApplicationBridgeQueriesTest : public test::SessionTest {
 protected:
  // Returns pointers into objects_, one thread for each class that matters here and one without a
  // class. A second call replaces the messages, and the pointers from the first are then dangling.
  std::vector<const google::protobuf::Message*> Objects() {
    objects_ = {
        test::Parse<syncer::Thread>(R"(id: "abcAA000001" thread_class: TWO_PERSON_CHAT)"),
        test::Parse<syncer::Thread>(R"(id: "abcAA000002" thread_class: GROUP_CHAT)"),
        test::Parse<syncer::Thread>(R"(id: "abcAA000003" thread_class: CHANNEL)"),
        test::Parse<syncer::Thread>(R"(id: "abcAA000004")"),
    };
    // Collected only once objects_ is complete, since a vector that grows may move its elements.
    std::vector<const google::protobuf::Message*> objects;
    for (const syncer::Thread& thread : objects_) objects.push_back(&thread);
    return objects;
  }

  // Owns the messages that Objects points to.
  std::vector<syncer::Thread> objects_;
};

// No session is started here. Each query must throw rather than answer as for an empty store, or a
// host could not tell "nothing stored" from "nothing opened".
TEST_F(ApplicationBridgeQueriesTest, EveryQueryNeedsASession) {
  EXPECT_THROW(bridge_.DatabaseIsEmpty(), std::logic_error);
  EXPECT_THROW(bridge_.GetCompanyName(), std::logic_error);
  EXPECT_THROW(bridge_.HasUnseenSignals(), std::logic_error);
  EXPECT_THROW(bridge_.ShouldOpenObjectInMole("abcAA000001"), std::logic_error);
  EXPECT_THROW(bridge_.GetElementResourcesDirectory(), std::logic_error);
  EXPECT_THROW(bridge_.GetElementResourceFilePath("e", "1", "a.js"), std::logic_error);
  EXPECT_THROW(bridge_.GetHostDictionary(), std::logic_error);
  EXPECT_THROW(bridge_.GetLinkedAccountInitializationData(false), std::logic_error);
}

// The same queries on a new store have proper answers: no company is nullopt, and a resource that
// is not there has an empty path.
TEST_F(ApplicationBridgeQueriesTest, NewStoreIsEmptyAndKnowsNoCompany) {
  Start();
  EXPECT_TRUE(bridge_.DatabaseIsEmpty());
  EXPECT_EQ(bridge_.GetCompanyName(), std::nullopt);
  EXPECT_FALSE(bridge_.HasUnseenSignals());
  EXPECT_EQ(bridge_.GetElementResourceFilePath("abcAk000001", "1", "main.js"), "");
}

// The user has seen signals up to 100. The signal at 50 is therefore old and the one at 300 is
// new, which makes the flag true and the count 1.
TEST_F(ApplicationBridgeQueriesTest, UnseenSignalsAreCountedOnTheMainThread) {
  const auto user = test::Parse<syncer::User>(R"(id: "abcAE000001" seen_signals_usec: 100)");
  const auto seen = test::Parse<syncer::Signal>(R"(id: "abcAe000001" unseen_usec: 50)");
  const auto unseen = test::Parse<syncer::Signal>(R"(id: "abcAe000002" unseen_usec: 300)");
  Store({&user, &seen, &unseen});
  Start();
  EXPECT_TRUE(bridge_.HasUnseenSignals());
  // The editor's message must carry the same result as a number, so the flag and the count are
  // checked against one store.
  const proto::bridge::ToJs message =
      test::ToJsOf(bridge_.GetLinkedAccountInitializationData(false));
  EXPECT_EQ(message.update_linked_account_data()
                .changes()
                .data()
                .linked_account_data(0)
                .unseen_signals_count(),
            1);
}

// Tells three outcomes apart: a stored name, a stored name that is empty, and no name at all. The
// last comes about in two ways, by a company without a name and by a user without a company, and
// both must give nullopt rather than an empty string.
TEST_F(ApplicationBridgeQueriesTest, CompanyNameIsAbsentUnlessStored) {
  const struct {
    const char* user;
    std::optional<std::string> name;
  } cases[] = {
      {R"(id: "abcAE000001" company_data { id: "abcAG000001" name: "Acme" })", "Acme"},
      {R"(id: "abcAE000001" company_data { id: "abcAG000001" name: "" })", ""},
      {R"(id: "abcAE000001" company_data { id: "abcAG000001" })", std::nullopt},
      {R"(id: "abcAE000001")", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto user = test::Parse<syncer::User>(c.user);
    Store({&user});
    Start();
    EXPECT_EQ(bridge_.GetCompanyName(), c.name) << c.user;
    // Each case needs a store of its own. The session must end before the wipe, and a wipe that
    // fails stops the test, since the company left behind would answer for the next case.
    bridge_.Destroy();
    ASSERT_TRUE(ApplicationBridge::WipeDatabase(USER_ID_, folder_.path()));
  }
}

// The two-person and the group chat answer true. A channel, a thread without a class, ids that are
// not in the store and a text that is no id all answer false, and none of them throws.
TEST_F(ApplicationBridgeQueriesTest, OnlyStoredChatsOpenInAMole) {
  Store(Objects());
  Start();
  const struct {
    const char* id;
    bool mole;
  } cases[] = {
      {"abcAA000001", true},  {"abcAA000002", true},  {"abcAA000003", false},
      {"abcAA000004", false},  // A document's thread.
      {"abcAA000099", false},  // Not stored.
      {"abcAB000001", false}, {"abcAD000001", false}, {"no id", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge_.ShouldOpenObjectInMole(c.id), c.mole) << c.id;
}

// Checks both sources of the dictionary: first the separate URLs of the settings, then a
// serialized Host.
TEST_F(ApplicationBridgeQueriesTest, HostDictionaryHoldsTheFourUrls) {
  Start();
  const std::map<std::string, std::string> from_urls = {
      {"api_base_url", "http://127.0.0.1:9"},
      {"web_base_url", "https://web.tuvo.invalid"},
      {"cdn_base_url", "https://cdn.tuvo.invalid"},
      {"elements_base_host", "elements.tuvo.invalid"}};
  EXPECT_EQ(bridge_.GetHostDictionary(), from_urls);
  // A session must be destroyed before the next Initialize, which otherwise ends the process.
  bridge_.Destroy();

  syncer::Host host;
  // Only one of the four URLs is set. The settings still hold the others, but the Host replaces
  // them as a whole, so the expected dictionary has empty strings there and not the settings'
  // URLs.
  host.set_api_base_url("https://api.example");
  host.set_prod(true);
  const std::string bytes = host.SerializePartialAsString();
  SessionSettings settings = Settings();
  settings.host_data = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  ASSERT_EQ(bridge_.Initialize(settings), ApplicationBridge::InitStatus::OK);
  const std::map<std::string, std::string> from_host = {{"api_base_url", "https://api.example"},
                                                        {"web_base_url", ""},
                                                        {"cdn_base_url", ""},
                                                        {"elements_base_host", ""}};
  EXPECT_EQ(bridge_.GetHostDictionary(), from_host);
}

// The resources folder is named after the user and lies in the session's directory.
TEST_F(ApplicationBridgeQueriesTest, ElementResourcesLiveBesideTheStore) {
  SessionSettings settings = Settings();
  // The detour through ".." must be gone from the answer, which is compared with the absolute path
  // of the plain folder.
  settings.directory = folder_ / "data/../data";
  // Made beforehand, because a path that leads through "data" and back can be resolved only if
  // that folder exists.
  ASSERT_TRUE(platform::CreatePrivateFolders(folder_ / "data") == std::error_code());
  ASSERT_EQ(bridge_.Initialize(settings), ApplicationBridge::InitStatus::OK);
  EXPECT_EQ(bridge_.GetElementResourcesDirectory(),
            platform::AbsolutePath(folder_ / "data") + "/" + USER_ID_ + ".staticResources");
}

// Runs with both values of the flag on a new store, where the answer must be the same.
TEST_F(ApplicationBridgeQueriesTest, LinkedAccountDataCarriesTheUnseenCount) {
  Start();
  for (const bool clear : {false, true}) {
    const proto::bridge::ToJs message =
        test::ToJsOf(bridge_.GetLinkedAccountInitializationData(clear));
    EXPECT_EQ(message.op(), proto::bridge::ToJs::UPDATE_LINKED_ACCOUNT_DATA);
    const syncer::Payload& data = message.update_linked_account_data().changes().data();
    ASSERT_EQ(data.linked_account_data_size(), 1);
    EXPECT_EQ(data.linked_account_data(0).user_id(), USER_ID_);
    // Zero is also what an unset field reads as, so presence is checked on its own: the count must
    // be sent even when there is nothing unseen.
    EXPECT_TRUE(data.linked_account_data(0).has_unseen_signals_count());
    EXPECT_EQ(data.linked_account_data(0).unseen_signals_count(), 0);
  }
}

// Fills a store, wipes it and opens it again, to show that the wipe and Initialize mean the same
// folder.
TEST_F(ApplicationBridgeQueriesTest, WipeDatabaseDeletesTheStoreThatInitializeOpens) {
  Store(Objects());
  Start();
  bridge_.Destroy();
  // The path is built from the default service's URL, as WipeDatabase is given no URL of its own.
  const std::string store =
      syncer::Database::StorePath(USER_ID_, folder_.path(), std::string(DefaultApiBaseUrl()));
  // Without this check a wrong path would pass the test, since nothing would exist there after the
  // wipe either.
  ASSERT_TRUE(platform::IsFolder(store));
  EXPECT_TRUE(ApplicationBridge::WipeDatabase(USER_ID_, folder_.path()));
  EXPECT_FALSE(platform::Exists(store));
  // Opening again makes a new store. The thread asked for below is one of the sample chats, which
  // would open in a mole if it had survived.
  Start();
  EXPECT_TRUE(bridge_.DatabaseIsEmpty());
  EXPECT_FALSE(bridge_.ShouldOpenObjectInMole("abcAA000001"));
}

// The report lands in the temporary folder, where any user may create files: its own is new, and
// for its owner's eyes only, since it holds the log.
TEST_F(ApplicationBridgeQueriesTest, DiagnosticReportIsPrivateAndHoldsTheLog) {
  const test::TempFolder temporary;
  // The value is copied into a string at once, because setenv may invalidate the pointer that
  // getenv returned.
  const char* before = std::getenv("TMPDIR");
  const std::optional<std::string> original = before ? std::optional(before) : std::nullopt;
  setenv("TMPDIR", temporary.path().c_str(), /*overwrite=*/1);
  // With an empty umask the system takes no permission bits away, so the 0600 found below must
  // come from how the report itself is created.
  const mode_t umask_before = ::umask(0);
  {
    // The channel lives only in this block, so it is gone before the report reads the log.
    FileLogChannel log(DefaultLogFilePath(), stdout);
    syncer::LogMessage line;
    line.set_level(syncer::LogMessage::INFO);
    line.set_message("A line for the diagnostic report");
    log.AddMessage(line);
  }

  // Two reports in a row must get two names; the second may not reuse the first one's file.
  const std::string first = ApplicationBridge::GenerateDiagnostic();
  const std::string second = ApplicationBridge::GenerateDiagnostic();
  ::umask(umask_before);
  // The environment is put back before the first ASSERT, which could leave the test early and let
  // the changed folder leak into later tests.
  original ? setenv("TMPDIR", original->c_str(), 1) : unsetenv("TMPDIR");

  ASSERT_THAT(first, testing::StartsWith(temporary.path() + "/"));
  EXPECT_NE(first, second);
  struct stat info = {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string report = test::ReadFile(first);
  EXPECT_THAT(report, HasSubstr("Beginning diagnostics at "));
  EXPECT_THAT(report, HasSubstr("====== BEGIN Dump " + DefaultLogFilePath() + " BEGIN ======\n"));
  // The message was given no source file or line, hence the empty name and the zero in the
  // brackets.
  EXPECT_THAT(report, HasSubstr("INFO [:0] A line for the diagnostic report\n"));
}

using ApplicationBridgeQueriesDeathTest = ApplicationBridgeQueriesTest;

// The query is bound to the main thread. Breaking that rule is a failed CHECK that ends the
// process, unlike a missing session, which throws.
TEST_F(ApplicationBridgeQueriesDeathTest, UnseenSignalsOffTheMainThreadEndTheProcess) {
  // The session starts inside the statement, so it exists only in the child process that is meant
  // to die.
  EXPECT_DEATH(
      {
        Start();
        std::async(std::launch::async, [&] { return bridge_.HasUnseenSignals(); }).get();
      },
      "CHECK failed: IsMainThread\\(\\)");
}

}  // namespace
}  // namespace tuvo
