// The editor's requests that the host acts on outside the window, and the messages that the host
// starts for the editor.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "proto/bridge.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/clock.h"
#include "tests/desktop/win/application/editor_text.h"
#include "tests/desktop/win/application/session_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"
#include "tuvo/native_bridge.h"

namespace tuvo {
namespace {

using proto::bridge::FromJs;
using testing::ElementsAre;
using testing::IsEmpty;

// A started session with one thread and two users, and one open window that records in events_
// what it hands the host. The number 1312 given to the window comes back as the end of the session
// id in the presence test.
class NativeBridgeActionsTest : public test::SessionTest {
 protected:
  void SetUp() override {
    auto thread = test::Parse<syncer::Thread>(
        R"(id: "abcAA000001" title: "Plans" secret_path: "plans-s3cr3t")");
    // The signed-in user, with neither an e-mail nor a company of its own.
    auto user = test::Parse<syncer::User>(R"(id: "abcAE000001" multi_account_id: "multi-1")");
    // Two addresses, so that a test can tell that the first is taken, and a multi-account id that
    // differs from the signed-in user's, so that a mix-up of the two would show.
    auto other = test::Parse<syncer::User>(R"(id: "abcAE000002" multi_account_id: "multi-2"
                                              emails { address: "ann@example.com" }
                                              emails { address: "ann@elsewhere.com" }
                                              company_data { id: "abcAG000001" })");
    Store({&thread, &user, &other});
    Start();
    window_ = OpenWindow(&events_, 1312);
  }

  // Sends a request the way the editor does, as PbLite text with the op beside it. The partial
  // form allows required fields to be unset. A failed assertion leaves this helper but not the
  // test that called it.
  void Handle(const FromJs& message) {
    std::string text;
    ASSERT_TRUE(message.SerializePartialToPbLiteString(&text));
    window_->handleMessagePbLiteWithCode(text, message.op());
  }

  // The frames that the window handed the host for its websocket.
  std::vector<syncer::Session> Frames() const {
    // An event of another kind fails the test here but does not stop the loop, so the number of
    // frames equals the number of events.
    std::vector<syncer::Session> frames;
    for (const test::Event& event : events_.Now()) {
      EXPECT_EQ(event.line, "websocket");
      frames.emplace_back().ParsePartialFromString(event.text);
    }
    return frames;
  }

  // Declared before the window, and so destroyed after it: the window was opened with a pointer to
  // these events.
  test::Events events_;
  std::unique_ptr<NativeBridge> window_;
};

// Both fields are set even when the text is empty, so the bridge meets empty strings and not
// absent fields.
FromJs OpenWindowMessage(const std::string& object_id, const std::string& secret_path) {
  FromJs message;
  message.set_op(FromJs::OPEN_OBJECT_IN_NEW_WINDOW);
  message.mutable_open_object_in_new_window()->set_object_id(object_id);
  message.mutable_open_object_in_new_window()->set_secret_path(secret_path);
  return message;
}

TEST_F(NativeBridgeActionsTest, OpenWindowFindsTheObjectBySecretPathWhenItHasNoId) {
  // The first id is not in the store and is still passed on. With an empty id, the known secret
  // path leads to the stored thread abcAA000001, while an unknown or empty path reaches the host
  // with nothing. An empty path beside an id arrives as absent, shown as "(none)".
  const struct {
    std::string object_id, secret_path;
    std::vector<std::string> reached;
  } cases[] = {
      // An id is passed as it is, with no lookup.
      {"abcAA000009", "plans-s3cr3t", {"open_window abcAA000009|plans-s3cr3t"}},
      {"abcAA000009", "", {"open_window abcAA000009|(none)"}},
      {"", "plans-s3cr3t", {"open_window abcAA000001|plans-s3cr3t"}},
      {"", "unknown-s3cr3t", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    // Each case has its own events and window, so the lines of one case cannot be counted in the
    // next.
    test::Events events;
    const std::unique_ptr<NativeBridge> window = OpenWindow(&events);
    std::string text;
    ASSERT_TRUE(
        OpenWindowMessage(c.object_id, c.secret_path).SerializePartialToPbLiteString(&text));
    window->handleMessagePbLiteWithCode(text, FromJs::OPEN_OBJECT_IN_NEW_WINDOW);
    EXPECT_EQ(events.Lines(), c.reached) << c.object_id << " " << c.secret_path;
  }
}

// The exact error texts are compared, so a message that quoted the path would fail. The first
// request has a path that matches nothing, the second has neither id nor path, and each gives its
// own error.
TEST_F(NativeBridgeActionsTest, OpenWindowLogsNoSecretPath) {
  const test::LogCapture log;
  Handle(OpenWindowMessage("", "unknown-s3cr3t"));
  Handle(OpenWindowMessage("", ""));
  EXPECT_THAT(log.Errors(),
              ElementsAre("Unknown secret path", "OPEN_OBJECT_IN_NEW_WINDOW with no parameter"));
  EXPECT_THAT(events_.Lines(), IsEmpty());
}

TEST_F(NativeBridgeActionsTest, SwitchAccountTellsWhatTheStoreKnows) {
  // The last id is not in the store: the switch still goes to the host, with address and company
  // absent. The signed-in user is stored but has neither, and so looks the same apart from the id.
  const struct {
    const char* user_id;
    const char* reached;
  } cases[] = {
      // The target's first address and company; the multi-account id is the signed-in user's.
      {"abcAE000002", "switch_account abcAE000002|ann@example.com|abcAG000001|multi-1"},
      {"abcAE000001", "switch_account abcAE000001|(none)|(none)|multi-1"},
      {"abcAE000099", "switch_account abcAE000099|(none)|(none)|multi-1"},
  };
  for (const auto& c : cases) {
    test::Events events;
    const std::unique_ptr<NativeBridge> window = OpenWindow(&events);
    FromJs message;
    message.set_op(FromJs::SWITCH_ACCOUNT);
    message.mutable_switch_account()->set_user_id(c.user_id);
    std::string text;
    ASSERT_TRUE(message.SerializePartialToPbLiteString(&text));
    window->handleMessagePbLiteWithCode(text, FromJs::SWITCH_ACCOUNT);
    EXPECT_THAT(events.Lines(), ElementsAre(c.reached));
  }
}

// The second request reuses the message, so the thread id carries over. An unset path arrives as
// "(none)", while a path set to "" arrives as an empty text between the bars; opening a window, by
// contrast, treats an empty path as absent. Hash and name are empty when no file is given.
TEST_F(NativeBridgeActionsTest, DownloadPassesAnAbsentSecretPathAsAbsent) {
  FromJs message;
  message.set_op(FromJs::DOWNLOAD_FILE);
  message.mutable_download_file()->set_thread_id("abcAA000001");
  Handle(message);
  message.mutable_download_file()->set_secret_path("");
  message.mutable_download_file()->mutable_file()->set_name("notes.txt");
  message.mutable_download_file()->mutable_file()->set_hash("h1");
  Handle(message);
  EXPECT_THAT(events_.Lines(),
              ElementsAre("download abcAA000001|(none)||", "download abcAA000001||h1|notes.txt"));
}

TEST_F(NativeBridgeActionsTest, PresenceSpeaksForThisUserAndWindow) {
  FromJs message;
  message.set_op(FromJs::SEND_PRESENCE);
  // The user, session id, device and time set here are deliberately wrong for this window, so the
  // checks below can tell that the bridge replaced them. Thread and active flag are the editor's
  // to say.
  syncer::Session* session = message.mutable_send_presence()->mutable_session();
  session->set_user_id("abcAE000002");
  session->set_session_id("elsewhere/1");
  session->set_device(proto::http::Device::IPHONE);
  session->set_now(1);
  session->set_thread_id("abcAA000001");
  session->set_active(true);
  // The clock counts microseconds and the frame milliseconds. Both bounds are rounded down by the
  // same division, so the frame's time lies between them, ends included.
  const std::int64_t before_msec = syncer::timestamp() / 1000;
  Handle(message);
  const std::int64_t after_msec = syncer::timestamp() / 1000;

  const std::vector<syncer::Session> frames = Frames();
  // An assertion and not an expectation, as the first frame is read next.
  ASSERT_EQ(frames.size(), 1u);
  const syncer::Session& frame = frames[0];
  EXPECT_EQ(frame.user_id(), USER_ID_);
  // A lower-case GUID, a slash, then the number the fixture gave the window. The whole id must
  // match, so "elsewhere/1" cannot pass.
  EXPECT_THAT(frame.session_id(),
              testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"
                                    "/1312"));
  EXPECT_EQ(frame.device(), proto::http::Device::WINDOWS);
  EXPECT_GE(frame.now(), before_msec);
  EXPECT_LE(frame.now(), after_msec);
  // What the editor said of itself stays.
  EXPECT_EQ(frame.thread_id(), "abcAA000001");
  EXPECT_TRUE(frame.active());
}

TEST_F(NativeBridgeActionsTest, TransientSectionsFrameHoldsThePacketAlone) {
  FromJs message;
  message.set_op(FromJs::SEND_TRANSIENT_SECTIONS);
  message.mutable_send_transient_sections()->set_thread_id("abcAA000001");
  // An empty packet is still sent, as a field of length zero.
  message.mutable_send_transient_sections()->set_packet("");
  Handle(message);
  // The length is given because the packet holds a zero byte, at which a plain C string would end.
  message.mutable_send_transient_sections()->set_packet(std::string("a\0b", 3));
  Handle(message);
  // Field 14, length-delimited: the tag 0x72, then the length.
  EXPECT_EQ(events_.Now().at(0).text, std::string("\x72\x00", 2));
  // The tag is 14 * 8 + 2 = 114, or 0x72, where 2 marks a length-delimited field. The literal is
  // split because "\x03a" would be read as one longer hex escape. Its length is 5: tag, length and
  // three packet bytes.
  EXPECT_EQ(events_.Now().at(1).text, std::string("\x72\x03"
                                                  "a\0b",
                                                  5));
}

// A host may leave callbacks unset. Requests that would use them must then end quietly, without a
// call through null.
TEST_F(NativeBridgeActionsTest, UnsetCallbacksAreSkipped) {
  window_ = OpenWindow(&events_);
  window_->OpenWindowDelegate = nullptr;
  window_->SwitchAccountDelegate = nullptr;
  window_->DownloadFileDelegate = nullptr;
  window_->WebSocketMessageDelegate = nullptr;
  window_->PasteDelegate = nullptr;
  // Each text holds the op at index 1 and no parameters, so these requests are incomplete as well
  // as without a callback.
  for (const std::int32_t op :
       {FromJs::OPEN_OBJECT_IN_NEW_WINDOW, FromJs::SWITCH_ACCOUNT, FromJs::DOWNLOAD_FILE,
        FromJs::SEND_PRESENCE, FromJs::SEND_TRANSIENT_SECTIONS, FromJs::PASTE}) {
    window_->handleMessagePbLiteWithCode("[null," + std::to_string(op) + "]", op);
  }
  // This request is complete and would reach the host if its callback were set, so here the
  // missing callback alone is what stops it.
  Handle(OpenWindowMessage("abcAA000001", ""));
  EXPECT_THAT(events_.Lines(), IsEmpty());
}

// ---- Messages that the host starts.

TEST_F(NativeBridgeActionsTest, ShortcutsCarryTheKnownModifiersAlone) {
  // Bits outside the known modifiers are cleared: 16 with ALT, which is 2, makes 18 and is sent as
  // 2. CTRL and SHIFT together are sent unchanged as 9.
  const struct {
    std::uint32_t mods;
    std::uint32_t sent;
  } cases[] = {
      {NativeBridge::CTRL | NativeBridge::SHIFT, 9},
      {0, 0},
      {16 | NativeBridge::ALT, 2},
      {NativeBridge::META, 4},
  };
  for (const auto& c : cases) {
    test::Events events;
    const std::unique_ptr<NativeBridge> window = OpenWindow(&events);
    window->InvokeJsKeyboardShortcut("K", static_cast<NativeBridge::Modifiers>(c.mods));
    const std::vector<test::Event> sent = events.Now();
    // Stops the test unless there is exactly one message, since the next line reads it by index.
    ASSERT_THAT(test::Events::LinesOf(sent), ElementsAre("to_js")) << c.mods;
    const proto::bridge::ToJs message = test::ToJsOf(sent[0].text);
    EXPECT_EQ(message.op(), proto::bridge::ToJs::INVOKE_KEYBOARD_SHORTCUT);
    EXPECT_EQ(message.invoke_keyboard_shortcut().key(), "K");
    // The field is present even when no modifier is held, so the editor receives an explicit 0.
    EXPECT_TRUE(message.invoke_keyboard_shortcut().has_modifiers());
    EXPECT_EQ(message.invoke_keyboard_shortcut().modifiers(), c.sent) << c.mods;
  }
}

// No value leaves the message id unset, while an empty text sets it to empty. The four calls are
// read back by position, so their order here matters to the checks below.
TEST_F(NativeBridgeActionsTest, ChatMoleSetsTheMessageOnlyWhenGiven) {
  window_->OpenChatMole("abcAA000001", std::nullopt);
  window_->OpenChatMole("abcAA000001", "");
  window_->OpenChatMole("abcAA000001", "abcAD000001");
  window_->FocusMessage("abcAD000001");
  const std::vector<test::Event> sent = events_.Now();
  // The messages are indexed up to 3 below, so a shorter list must stop the test.
  ASSERT_EQ(sent.size(), 4u);
  const proto::bridge::ToJs absent = test::ToJsOf(sent[0].text);
  EXPECT_EQ(absent.op(), proto::bridge::ToJs::OPEN_CHAT_MOLE);
  EXPECT_EQ(absent.open_chat_mole().thread_id(), "abcAA000001");
  EXPECT_FALSE(absent.open_chat_mole().has_message_id());
  EXPECT_FALSE(absent.open_chat_mole().has_open_thread_source());
  const proto::bridge::ToJs empty = test::ToJsOf(sent[1].text);
  // Presence is checked apart from the value, because an unset text field also reads as empty.
  EXPECT_TRUE(empty.open_chat_mole().has_message_id());
  EXPECT_EQ(empty.open_chat_mole().message_id(), "");
  EXPECT_EQ(test::ToJsOf(sent[2].text).open_chat_mole().message_id(), "abcAD000001");
  const proto::bridge::ToJs focus = test::ToJsOf(sent[3].text);
  EXPECT_EQ(focus.op(), proto::bridge::ToJs::FOCUS_MESSAGE);
  EXPECT_EQ(focus.focus_message().message_id(), "abcAD000001");
  for (const test::Event& event : sent) EXPECT_EQ(event.line, "to_js");
}

TEST_F(NativeBridgeActionsTest, HostMessagesNeedTheirCallback) {
  // The shortcut, the focus request and the chat mole share this one callback. Without it each
  // call must return with nothing sent and no crash.
  window_->ToJsMessageDelegate = nullptr;
  window_->InvokeJsKeyboardShortcut("K", NativeBridge::CTRL);
  window_->FocusMessage("abcAD000001");
  window_->OpenChatMole("abcAA000001", "abcAD000001");
  EXPECT_THAT(events_.Lines(), IsEmpty());
}

}  // namespace
}  // namespace tuvo
