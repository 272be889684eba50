#include "tuvo/native_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "tests/desktop/win/application/editor_text.h"
#include "tests/desktop/win/application/session_fixture.h"
#include "tests/support/log_capture.h"

namespace tuvo {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class NativeBridgeTest : public test::SessionTest {
 protected:
  void SetUp() override {
    Start();
    window_ = OpenWindow(&events_);
  }

  test::Events events_;
  std::unique_ptr<NativeBridge> window_;
};

using proto::bridge::FromJs;

// The editor's text of a message.
std::string Text(const FromJs& message) {
  std::string text;
  EXPECT_TRUE(message.SerializePartialToPbLiteString(&text));
  return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A message that holds only its op.
std::string OpText(std::int32_t op) { return "[null," + std::to_string(op) + "]"; }

// Each message of the editor that the window handles itself, and the callback it reaches.
TEST_F(NativeBridgeTest, OpsReachTheirCallbacks) {
  FromJs history;
  history.set_op(FromJs::LOCAL_HISTORY_STATE_CHANGE);
  history.mutable_local_history_state_change()->set_can_undo(true);
  FromJs link;
  link.set_op(FromJs::OPEN_LINK);
  link.mutable_open_link()->set_url("https://x.example/a");
  FromJs moles;
  moles.set_op(FromJs::SET_OPEN_MOLE_OBJECT_IDS);
  moles.mutable_set_open_mole_object_ids()->add_object_ids("abcA0000001");
  moles.mutable_set_open_mole_object_ids()->add_object_ids("abcA0000002");
  FromJs document;
  document.set_op(FromJs::SET_ACTIVE_DOCUMENT_EDITOR);
  document.mutable_set_active_document_editor()->set_document_id("abcA1000001");
  FromJs foreground;
  foreground.set_op(FromJs::SET_FOREGROUND_OBJECT);
  foreground.mutable_set_foreground_object()->set_id("abcA0000001");
  foreground.mutable_set_foreground_object()->set_title("Plans ~");
  foreground.mutable_set_foreground_object()->set_can_go_back(true);

  const struct {
    std::int32_t code;
    std::string pblite;
    const char* reached;
  } cases[] = {
      {13, Text(history), "history 10"},
      {42, Text(link), "link https://x.example/a"},
      {42, OpText(42), "link "},  // No payload reads as the default one.
      {48, Text(moles), "moles abcA0000001 abcA0000002"},
      {48, OpText(48), "moles"},
      {62, OpText(62), "sign_out 1"},
      {87, Text(document), "document abcA1000001"},
      {87, OpText(87), "document (none)"},
      // The editor's text may hold a byte that is no UTF-8; the host gets U+FFFD for it.
      {88, Replace(Text(foreground), "~", "\xFF"), "foreground abcA0000001 Plans \xEF\xBF\xBD 10"},
      {88, OpText(88), "foreground  (none) 00"},
      // The code decides nothing but the pool: the message's own op routes it.
      {0, OpText(13), "history 00"},
  };
  for (const auto& c : cases) {
    test::Events events;
    const std::unique_ptr<NativeBridge> window = OpenWindow(&events);
    window->handleMessagePbLiteWithCode(c.pblite, c.code);
    EXPECT_THAT(events.Lines(), ElementsAre(c.reached)) << c.pblite;
  }
}

TEST_F(NativeBridgeTest, OtherOpsAreLoggedAsUnhandled) {
  const test::LogCapture log;
  // 58, 89, 95 and 120 are window actions that this engine does not take; 63 and 86 are handled
  // only under their own code; [] has no op, which reads as 10.
  const struct {
    std::int32_t code;
    std::string pblite;
  } cases[] = {{58, OpText(58)},   {89, OpText(89)}, {95, OpText(95)},
               {120, OpText(120)}, {0, OpText(63)},  {0, OpText(86)},
               {5, "[]"},          {0, OpText(-5)},  {0, OpText(200)}};
  for (const auto& c : cases) window_->handleMessagePbLiteWithCode(c.pblite, c.code);
  EXPECT_THAT(
      log.Lines(syncer::LogLevel::WARN),
      ElementsAre("BRIDGE Unhandled bridge operation 58", "BRIDGE Unhandled bridge operation 89",
                  "BRIDGE Unhandled bridge operation 95", "BRIDGE Unhandled bridge operation 120",
                  "BRIDGE Unhandled bridge operation 63", "BRIDGE Unhandled bridge operation 86",
                  "BRIDGE Unhandled bridge operation 10", "BRIDGE Unhandled bridge operation -5",
                  "BRIDGE Unhandled bridge operation 200"));
  EXPECT_THAT(events_.Lines(), IsEmpty());
}

TEST_F(NativeBridgeTest, TextThatDoesNotParseIsLoggedByItsSizeAlone) {
  const test::LogCapture log;
  window_->handleMessagePbLiteWithCode(R"({"secret":"s3cr3t"})", 13);
  window_->handleMessagePbLiteWithCode("[null,13,\"\xFF", 13);
  EXPECT_THAT(log.Errors(), ElementsAre("Could not parse pblite-encoded bridge message: 19 bytes",
                                        "Could not parse pblite-encoded bridge message: 11 bytes"));
  EXPECT_THAT(events_.Lines(), IsEmpty());
}

TEST_F(NativeBridgeTest, UnsetCallbacksAreSkipped) {
  const test::LogCapture log;
  window_->SignOutDelegate = nullptr;
  window_->LocalHistoryStateChangeDelegate = nullptr;
  window_->handleMessagePbLiteWithCode(OpText(62), 62);
  window_->handleMessagePbLiteWithCode(OpText(13), 13);
  window_->jsInitialized();
  EXPECT_THAT(events_.Lines(), ElementsAre("initialized"));
  EXPECT_THAT(log.Lines(syncer::LogLevel::WARN), IsEmpty());
}

TEST_F(NativeBridgeTest, InvokeOpSendsTheBareOp) {
  EXPECT_TRUE(window_->InvokeOp("ignored", 10));
  EXPECT_TRUE(window_->InvokeOp("ignored", 301, /*blocking=*/true));
  window_->ToJsMessageDelegate = nullptr;
  EXPECT_TRUE(window_->InvokeOp("ignored", 10));

  const std::vector<test::Event> events = events_.Now();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].line, "to_js");
  EXPECT_EQ(test::Base64Decode(events[0].text), "platform.native.bridge.handleMessage([null,10])");
  EXPECT_EQ(events[1].line, "to_js blocking");
  EXPECT_EQ(test::ToJsOf(events[1].text).op(), 301);
}

TEST_F(NativeBridgeTest, OpNameIsTheCodeInDecimal) {
  EXPECT_EQ(NativeBridge::FromJsOpName(0), "0");
  EXPECT_EQ(NativeBridge::FromJsOpName(63), "63");
  EXPECT_EQ(NativeBridge::FromJsOpName(-5), "-5");
}

TEST_F(NativeBridgeTest, AfterShutDownMessagesAreRefused) {
  const test::LogCapture log;
  window_->ShutDown();
  window_->ShutDown();  // Again: returns at once.
  window_->handleMessagePbLiteWithCode(OpText(62), 62);
  // Past the entry's guard, the queued work refuses itself.
  window_->doHandleMessagePbLiteWithCode("[null,63,4]", 63);
  window_->doHandleMessagePbLiteWithCode("[null,86,5]", 86);
  window_.reset();
  bridge_.Destroy();  // Waits for the pool, and the refusals it logs.

  EXPECT_THAT(log.Lines(syncer::LogLevel::WARN),
              testing::UnorderedElementsAre(
                  "NativeBridge has shut down. Cancelling handleMessagePbLiteWithCode call.",
                  "NativeBridge has shut down. Cancelling LoadDataThreadMethod call.",
                  "NativeBridge has shut down. Cancelling CallHandlerThreadMethod call."));
  EXPECT_THAT(events_.Lines(), IsEmpty());
}

TEST_F(NativeBridgeTest, ShutDownWaitsForTheCallInFlight) {
  std::latch entered(1), release(1);
  window_->LocalHistoryStateChangeDelegate = [&](bool, bool) {
    entered.count_down();
    release.wait();
    events_.Add("history done");
  };
  std::thread editor([&] { window_->handleMessagePbLiteWithCode(OpText(13), 13); });
  entered.wait();
  std::thread shutdown([&] {
    window_->ShutDown();
    events_.Add("shut down");
  });
  release.count_down();
  shutdown.join();
  editor.join();
  EXPECT_THAT(events_.Lines(), ElementsAre("history done", "shut down"));
}

// A window that is gone by the time its queued calls run is not touched by them.
TEST_F(NativeBridgeTest, QueuedCallsOutliveTheirWindowSafely) {
  constexpr int WINDOWS_ = 50;
  test::Events events;
  for (int i = 0; i < WINDOWS_; ++i) {
    std::unique_ptr<NativeBridge> window = OpenWindow(&events, i);
    window->handleMessagePbLiteWithCode("[null,63,1]", 63);
  }
  bridge_.Destroy();
  // Each load was answered before its window went, or refused.
  EXPECT_LE(events.Now().size(), static_cast<std::size_t>(WINDOWS_));
}

}  // namespace
}  // namespace tuvo
