/*
 * Opens a window on a session whose store was filled beforehand and checks the initialisation
 * options that the window returns. Options() fetches them as text, keeps that text in text_ and
 * parses it into a message for the tests to compare. The tests cover the fields that describe
 * user, host and service, the seed request for different kinds of initial object, and what remains
 * when the seed cannot be written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "proto/syncer.pb.h"
#include "tests/desktop/win/application/session_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"
#include "tuvo/native_bridge.h"

namespace tuvo {
namespace {

using testing::MatchesRegex;

// The text protos below repeat these ids as literals, so the two must change together.
constexpr char THREAD_ID_[] = "abcAA000001";
constexpr char UNWRITABLE_THREAD_ID_[] = "abcAA000002";
constexpr char DOCUMENT_ID_[] = "abcAB000001";
constexpr char MESSAGE_ID_[] = "abcAD000001";
constexpr char SECTION_ID_[] = "abcAC000001";
// A cell of the row SECTION_ID_.
constexpr char CELL_ID_[] = "s:abcAC000001;abcAC000002";

class InitOptionsTest : public test::SessionTest {
 protected:
  void SetUp() override {
    auto thread = test::Parse<syncer::Thread>(R"(id: "abcAA000001" title: "Plans"
                                                 secret_path: "plans-s3cr3t")");
    // A title that is not UTF-8 stops the editor's text writer.
    auto unwritable = test::Parse<syncer::Thread>(R"(id: "abcAA000002" title: "\377")");
    // Document, message and section all name the thread, which is how a window opened on any of
    // them comes to load abcAA000001.
    auto document = test::Parse<syncer::Document>(R"(id: "abcAB000001" thread_id: "abcAA000001")");
    auto message = test::Parse<syncer::Message>(R"(id: "abcAD000001" thread_id: "abcAA000001")");
    auto section = test::Parse<syncer::Section>(
        R"(id: "abcAC000001" thread_id: "abcAA000001" document_id: "abcAB000001")");
    // The unwritable thread is stored for every test, but spoils only the options of a window
    // opened on it.
    Store({&thread, &unwritable, &document, &message, &section});
    Start();
    window_ = OpenWindow(&events_);
  }

  syncer::InitOptions Options(const std::optional<std::string>& object_id,
                              const std::optional<std::string>& secret_path) {
    text_ = window_->InitOptions(object_id, secret_path, false, false);
    syncer::InitOptions options;
    EXPECT_TRUE(options.ParsePartialFromPbLiteString(text_)) << text_;
    return options;
  }

  test::Events events_;
  // Declared after events_, so it is destroyed first, while the events it was given still exist.
  std::unique_ptr<NativeBridge> window_;
  std::string text_;
};

TEST_F(InitOptionsTest, DescribeTheUserTheHostAndTheService) {
  const syncer::InitOptions options = Options(std::nullopt, std::nullopt);
  EXPECT_EQ(options.user_id(), USER_ID_);
  EXPECT_THAT(options.random_seed(),
              MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
  // Both flags are written, as 0.
  EXPECT_TRUE(options.has_show_signals_on_load() && options.has_open_mole_on_load());
  // Searches the text of the first call, so it must stay ahead of the second Options() below,
  // which replaces text_.
  EXPECT_EQ(text_.find("false"), std::string::npos);
  EXPECT_FALSE(options.has_initialize_autocomplete());
  EXPECT_TRUE(options.has_rollout_state());

  // Comparing serialised bytes also catches a field that is set but not expected.
  EXPECT_EQ(options.environment().SerializeAsString(),
            test::Parse<syncer::InitOptions_Environment>(R"(
                type: DESKTOP_NATIVE device_type: WINDOWS system_version: "Linux 6.1"
                build_auto_increment: 2024)")
                .SerializeAsString());
  EXPECT_EQ(options.url_prefixes().server_web_prefix(), "https://web.tuvo.invalid");
  EXPECT_EQ(options.url_prefixes().server_resource_prefix(), "http://127.0.0.1:9");
  EXPECT_EQ(options.url_prefixes().cdn_prefix(), "https://cdn.tuvo.invalid/");
  EXPECT_EQ(options.host().elements_base_host(), "elements.tuvo.invalid");

  // Same window, same arguments: the random seed is made anew for each call, not once per window.
  EXPECT_NE(Options(std::nullopt, std::nullopt).random_seed(), options.random_seed());
}

// The seed request of every window: the user, the inbox and the sidebar; then what the initial
// object adds: its id, and the loads of `loads`, a LoadData_Request in text.
syncer::LoadData_Request Seed(const char* object_id, const char* loads) {
  auto seed = test::Parse<syncer::LoadData_Request>(R"(
      object_ids: "abcAE000001"
      bulk_loads { type: INBOX }
      bulk_loads { type: SIDEBAR arg0: "abcAE000001" })");
  // Appended after the fixed parts, as MergeFrom also does for repeated fields, because the test
  // compares bytes and so depends on order. For the stored document this gives the object ids
  // abcAE000001, abcAB000001 and the loads INBOX, SIDEBAR, THREAD.
  if (object_id) seed.add_object_ids(object_id);
  if (loads) seed.MergeFrom(test::Parse<syncer::LoadData_Request>(loads));
  return seed;
}

// What the window opens on, and what it is seeded with for that.
TEST_F(InitOptionsTest, SeedFollowsTheInitialObject) {
  static constexpr char THREAD_LOAD_[] = R"(bulk_loads { type: THREAD arg0: "abcAA000001" })";
  const struct {
    std::optional<std::string> object_id;
    std::optional<std::string> secret_path;
    const char* initial_id;  // Null for none.
    // Differs from initial_id only for navigation:inbox, which stays the initial id but is not
    // requested.
    const char* seeded_id;
    // Null where no further load follows from the id. The document abcAB000009 is not stored, so
    // its thread is unknown; the folder abcAO000009 is not stored either, but its load needs just
    // the id.
    const char* loads;
  } cases[] = {
      {std::nullopt, std::nullopt, nullptr, nullptr, nullptr},
      // An empty id: the path is not looked up.
      {"", "plans-s3cr3t", nullptr, nullptr, nullptr},
      {std::nullopt, "plans-s3cr3t", THREAD_ID_, THREAD_ID_, THREAD_LOAD_},
      {std::nullopt, "unknown-path", nullptr, nullptr, nullptr},
      {DOCUMENT_ID_, std::nullopt, DOCUMENT_ID_, DOCUMENT_ID_, THREAD_LOAD_},
      {SECTION_ID_, std::nullopt, SECTION_ID_, SECTION_ID_, THREAD_LOAD_},
      {MESSAGE_ID_, std::nullopt, MESSAGE_ID_, MESSAGE_ID_,
       R"(bulk_loads { type: THREAD arg0: "abcAA000001" arg1: "abcAD000001" })"},
      // A cell is not read by itself: its row's section tells the thread and the document.
      {CELL_ID_, std::nullopt, CELL_ID_, CELL_ID_,
       R"(bulk_loads { type: THREAD arg0: "abcAA000001" }
          cell_section_loads { document_id: "abcAB000001" thread_id: "abcAA000001"
                               row_ids: "abcAC000001" })"},
      // Not stored: the id all the same, and only what needs no stored object.
      {"abcAB000009", std::nullopt, "abcAB000009", "abcAB000009", nullptr},
      {"abcAO000009", std::nullopt, "abcAO000009", "abcAO000009",
       R"(bulk_loads { type: FOLDER arg0: "abcAO000009" })"},
      {"navigation:inbox", std::nullopt, "navigation:inbox", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::string label = c.object_id.value_or("(none)") + " " + c.secret_path.value_or("");
    const syncer::InitOptions options = Options(c.object_id, c.secret_path);
    EXPECT_EQ(options.initial_object_id(), c.initial_id ? c.initial_id : "") << label;
    // The value alone cannot tell an absent id from an empty one. An empty id as input must leave
    // the field absent.
    EXPECT_EQ(options.has_initial_object_id(), c.initial_id != nullptr) << label;
    // The path is echoed whenever one was given, even if it is unknown or an empty id kept it from
    // being looked up.
    EXPECT_EQ(options.has_initial_object_secret_path(), c.secret_path.has_value()) << label;
    EXPECT_EQ(options.seed_data_request().SerializeAsString(),
              Seed(c.seeded_id, c.loads).SerializeAsString())
        << label << "\n"
        << options.seed_data_request().DebugString();
    EXPECT_TRUE(options.has_seed_data()) << label;
  }
}

TEST_F(InitOptionsTest, SeedThatCannotBeWrittenIsLeftOut) {
  // Has to exist before the call to Options(), during which the warning is logged.
  const test::LogCapture log;
  const syncer::InitOptions options = Options(UNWRITABLE_THREAD_ID_, std::nullopt);
  EXPECT_EQ(options.user_id(), USER_ID_);
  EXPECT_EQ(options.initial_object_id(), UNWRITABLE_THREAD_ID_);
  // The seed data and its request are dropped together, while the initial id stays.
  EXPECT_FALSE(options.has_seed_data());
  EXPECT_FALSE(options.has_seed_data_request());
  EXPECT_THAT(log.Lines(syncer::LogLevel::WARN),
              testing::Contains("The initialisation options could not be written with their seed "
                                "data."));
}

}  // namespace
}  // namespace tuvo
