/*
 * Checks how the bridge takes an editor's message: the text is parsed, then routed by its own op
 * to a host callback, while loads (63) and handler calls (86) go to a pool by the code passed
 * beside it. Further tests cover the way back through InvokeOp, and what is logged for text or ops
 * that cannot be handled. The last three are about lifetime: refusal after ShutDown, waiting for a
 * call in flight, and queued work whose window is gone. Tests use the fixture's window and
 * recorder unless they need one per case.
 */
#include "tuvo/native_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "tests/desktop/win/application/editor_text.h"
#include "tests/desktop/win/application/session_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"

namespace tuvo {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class NativeBridgeTest : public test::SessionTest {
 protected:
  void SetUp() override {
    // The secret path is what the message for op 97 carries; the thread id in the line it reaches
    // has to be looked up from this stored thread.
    auto thread = test::Parse<syncer::Thread>(
        R"(id: "abcAA000001" title: "Plans" secret_path: "plans-s3cr3t")");
    auto document = test::Parse<syncer::Document>(
        R"(id: "abcAB000001" thread_id: "abcAA000001" title: "Plans/2024")");
    // The multi-account id is stored on this user, yet it shows up in the line for switching to
    // abcAE000002, whose own record supplies just the address and the company.
    auto user = test::Parse<syncer::User>(R"(id: "abcAE000001" multi_account_id: "multi-1")");
    auto other = test::Parse<syncer::User>(R"(id: "abcAE000002"
                                              emails { address: "ann@example.com" }
                                              company_data { id: "abcAG000001" })");
    Store({&thread, &document, &user, &other});
    Start();
    window_ = OpenWindow(&events_);
  }

  // Declared before window_, so it is destroyed after it: members go in reverse order, and the
  // window may record events until its end.
  test::Events events_;
  std::unique_ptr<NativeBridge> window_;
};

using proto::bridge::FromJs;
using proto::bridge::FromJs_ExportToFile;

// The editor's text of a message.
std::string Text(const FromJs& message) {
  std::string text;
  // EXPECT rather than ASSERT, since an ASSERT returns without a value and does not compile in a
  // function that returns a string.
  EXPECT_TRUE(message.SerializePartialToPbLiteString(&text));
  return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Changes the first occurrence only. The text must contain it: find would otherwise give npos,
  // and replace throws std::out_of_range for that position.
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A message that holds only its op.
std::string OpText(std::int32_t op) { return "[null," + std::to_string(op) + "]"; }

// Each operation of the editor, and the callbacks that it reaches.
TEST_F(NativeBridgeTest, OpsReachTheirCallbacks) {
  FromJs history;
  history.set_op(FromJs::LOCAL_HISTORY_STATE_CHANGE);
  // The first of the two digits in the expected line: "history 10" with it set, "history 00" for a
  // message without a payload.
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
  // The tilde marks the spot where the table puts the byte 0xFF. The swap is made in the finished
  // text, so that the bad byte comes in as the editor would send it and not through a protobuf
  // string.
  foreground.mutable_set_foreground_object()->set_title("Plans ~");
  foreground.mutable_set_foreground_object()->set_can_go_back(true);

  FromJs transient;
  transient.set_op(FromJs::SEND_TRANSIENT_SECTIONS);
  transient.mutable_send_transient_sections()->set_packet("packet");
  FromJs presence;
  presence.set_op(FromJs::SEND_PRESENCE);
  presence.mutable_send_presence()->mutable_session()->set_thread_id("abcAA000001");
  FromJs export_docx;
  export_docx.set_op(FromJs::EXPORT_TO_FILE);
  export_docx.set_request_id(3);
  FromJs_ExportToFile* to_file = export_docx.mutable_export_to_file();
  to_file->set_document_id("abcAB000001");
  to_file->set_file_type(proto::bridge::DOCX);
  to_file->set_secret_path("plans-s3cr3t");
  to_file->set_table_id("t");
  to_file->set_document_html("<p>");
  to_file->set_print_options("o");
  to_file->set_blob_ids("b1,b2");
  // Copied once the fields above are filled in, so the format is the one difference between a
  // request that reaches the host and one that is answered at once.
  FromJs export_unknown = export_docx;
  export_unknown.mutable_export_to_file()->set_file_type(proto::bridge::EXPORT_FILE_TYPE_3);
  FromJs print;
  print.set_op(FromJs::PRINT_DOCUMENT);
  print.set_request_id(5);
  // The stored title Plans/2024 is expected as Plans2024 in print, while the export of the same
  // document keeps the slash.
  print.mutable_print_document()->set_document_id("abcAB000001");
  FromJs import;
  import.set_op(FromJs::IMPORT_FILE);
  import.set_request_id(4);
  import.mutable_import_file()->set_folder_id("abcAO000001");
  FromJs open_window;
  open_window.set_op(FromJs::OPEN_OBJECT_IN_NEW_WINDOW);
  // Names the thread by its secret path alone; the expected line also has the id abcAA000001,
  // found in the store.
  open_window.mutable_open_object_in_new_window()->set_secret_path("plans-s3cr3t");
  FromJs download;
  download.set_op(FromJs::DOWNLOAD_FILE);
  download.mutable_download_file()->set_thread_id("abcAA000001");
  download.mutable_download_file()->mutable_file()->set_hash("h1");
  download.mutable_download_file()->mutable_file()->set_name("../notes.txt");
  FromJs switch_account;
  switch_account.set_op(FromJs::SWITCH_ACCOUNT);
  switch_account.mutable_switch_account()->set_user_id("abcAE000002");

  // The code is what the caller passes beside the text, and normally equals the op inside it. In
  // the expected lines "(none)" marks a value that is unset, which differs from one that is empty,
  // as in "link ".
  const struct {
    std::int32_t code;
    std::string pblite;
    std::vector<std::string> reached;
  } cases[] = {
      {13, Text(history), {"history 10"}},
      {42, Text(link), {"link https://x.example/a"}},
      {42, OpText(42), {"link "}},  // No payload reads as the default one.
      {48, Text(moles), {"moles abcA0000001 abcA0000002"}},
      {48, OpText(48), {"moles"}},
      {62, OpText(62), {"sign_out 1"}},
      {87, Text(document), {"document abcA1000001"}},
      {87, OpText(87), {"document (none)"}},
      // The editor's text may hold a byte that is no UTF-8; the host gets U+FFFD for it.
      {88,
       Replace(Text(foreground), "~", "\xFF"),
       {"foreground abcA0000001 Plans \xEF\xBF\xBD 10"}},
      {88, OpText(88), {"foreground  (none) 00"}},
      // The code decides nothing but the pool: the message's own op routes it.
      {0, OpText(13), {"history 00"}},

      {58, Text(transient), {"websocket"}},
      {89, Text(presence), {"websocket"}},
      // The stored title, slashes and all, and the editor's texts as it sent them.
      {95, Text(export_docx), {"export 3|Plans/2024|docx|abcAB000001|plans-s3cr3t|t|<p>|o|b1,b2"}},
      {95, Text(export_unknown), {"to_js"}},  // Answered at once: no such format.
      {99, Text(print), {"print 5|Plans2024|abcAB000001||||"}},
      {96, Text(import), {"import 4|abcAO000001"}},
      {97, Text(open_window), {"open_window abcAA000001|plans-s3cr3t"}},
      {100, Text(download), {"download abcAA000001|(none)|h1|../notes.txt"}},
      {104,
       Text(switch_account),
       {"switch_account abcAE000002|ann@example.com|abcAG000001|multi-1"}},
      {120, OpText(120), {"paste"}},
      // Loads and handler calls are answered from the pool.
      {63, "[null,63,9]", {"to_js"}},
      {86, "[null,86,9]", {"to_js"}},
  };
  for (const auto& c : cases) {
    test::Events events;
    const std::unique_ptr<NativeBridge> window = OpenWindow(&events);
    window->handleMessagePbLiteWithCode(c.pblite, c.code);
    // Waits for as many events as the row expects, because loads and handler calls are answered on
    // a pool thread; reading at once could come too early for them.
    EXPECT_EQ(test::Events::LinesOf(events.WaitFor(c.reached.size())), c.reached) << c.pblite;
  }
}

TEST_F(NativeBridgeTest, OtherOpsAreLoggedAsUnhandled) {
  const test::LogCapture log;
  // 98, 101 and 121 are window actions that this engine does not take; 63 and 86 are handled
  // only under their own code; [] has no op, which reads as 10.
  const struct {
    // The rows with code 0 leave the choice to the op in the text. For 63 and 86 that finds no
    // callback, although the same ops are answered when the code agrees.
    std::int32_t code;
    std::string pblite;
  } cases[] = {{98, OpText(98)}, {101, OpText(101)}, {121, OpText(121)}, {0, OpText(63)},
               {0, OpText(86)},  {5, "[]"},          {0, OpText(-5)},    {0, OpText(200)}};
  // The warnings are compared in order, one per row, so a new row needs its line at the same place
  // in the list below.
  for (const auto& c : cases) window_->handleMessagePbLiteWithCode(c.pblite, c.code);
  EXPECT_THAT(
      log.Lines(syncer::LogLevel::WARN),
      ElementsAre("BRIDGE Unhandled bridge operation 98", "BRIDGE Unhandled bridge operation 101",
                  "BRIDGE Unhandled bridge operation 121", "BRIDGE Unhandled bridge operation 63",
                  "BRIDGE Unhandled bridge operation 86", "BRIDGE Unhandled bridge operation 10",
                  "BRIDGE Unhandled bridge operation -5", "BRIDGE Unhandled bridge operation 200"));
  EXPECT_THAT(events_.Lines(), IsEmpty());
}

TEST_F(NativeBridgeTest, TextThatDoesNotParseIsLoggedByItsSizeAlone) {
  const test::LogCapture log;
  // The expected size counts bytes: 19 for this object, and 11 for the next text, which is ten
  // characters and the byte 0xFF. Matching the whole line makes sure that none of the editor's
  // content, such as s3cr3t, gets into the log.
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
  // Its callback is still set, so the one recorded line shows that clearing two callbacks leaves
  // the others working.
  window_->jsInitialized();
  EXPECT_THAT(events_.Lines(), ElementsAre("initialized"));
  // An op whose callback is unset still counts as handled, so it must not be logged like an
  // unknown one.
  EXPECT_THAT(log.Lines(syncer::LogLevel::WARN), IsEmpty());
}

TEST_F(NativeBridgeTest, InvokeOpSendsTheBareOp) {
  EXPECT_TRUE(window_->InvokeOp("ignored", 10));
  EXPECT_TRUE(window_->InvokeOp("ignored", 301, /*blocking=*/true));
  // The call still returns true without the callback, but nothing is recorded, which is why two
  // events are expected from three calls.
  window_->ToJsMessageDelegate = nullptr;
  EXPECT_TRUE(window_->InvokeOp("ignored", 10));

  const std::vector<test::Event> events = events_.Now();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].line, "to_js");
  // The event's text is Base64 of a script call. Its argument holds the op in second place and
  // nothing of the first parameter.
  EXPECT_EQ(test::Base64Decode(events[0].text), "platform.native.bridge.handleMessage([null,10])");
  EXPECT_EQ(events[1].line, "to_js blocking");
  EXPECT_EQ(test::ToJsOf(events[1].text).op(), 301);
}

// Gives no symbolic name even for an op that the bridge knows, and accepts numbers that are no op,
// negative ones included.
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
  // Must come before the log is read, as the queued work may not have run yet. The window is
  // already gone by then, and the refusals are logged all the same.
  bridge_.Destroy();  // Waits for the pool, and the refusals it logs.

  EXPECT_THAT(log.Lines(syncer::LogLevel::WARN),
              testing::UnorderedElementsAre(
                  "NativeBridge has shut down. Cancelling handleMessagePbLiteWithCode call.",
                  "NativeBridge has shut down. Cancelling LoadDataThreadMethod call.",
                  "NativeBridge has shut down. Cancelling CallHandlerThreadMethod call."));
  EXPECT_THAT(events_.Lines(), IsEmpty());
}

TEST_F(NativeBridgeTest, ShutDownWaitsForTheCallInFlight) {
  // The first latch holds the test back until the callback is really running; the second keeps the
  // callback there until the thread that shuts down has been started.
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
  // ShutDown may not have begun when this runs. The expected order holds either way, provided that
  // it does not return before the callback has.
  release.count_down();
  // Both threads are joined before the check, so that both lines are recorded, and before the
  // latches that the callback refers to go out of scope.
  shutdown.join();
  editor.join();
  EXPECT_THAT(events_.Lines(), ElementsAre("history done", "shut down"));
}

// A window that is gone by the time its queued calls run is not touched by them.
TEST_F(NativeBridgeTest, QueuedCallsOutliveTheirWindowSafely) {
  constexpr int WINDOWS_ = 50;
  // Lives outside the loop because a load may still be answered after later windows have opened;
  // it has to outlast them all.
  test::Events events;
  for (int i = 0; i < WINDOWS_; ++i) {
    std::unique_ptr<NativeBridge> window = OpenWindow(&events, i);
    // The window is destroyed at the end of this pass, right after queuing, so its load may be
    // waiting, running or done at that moment. Many rounds make it likely that the different
    // timings occur.
    window->handleMessagePbLiteWithCode("[null,63,1]", 63);
  }
  // Waits for the pool, so that no load is still running when the events are counted. How many
  // were answered depends on timing, anywhere from none to 50, hence an upper bound and no exact
  // number.
  bridge_.Destroy();
  // Each load was answered before its window went, or refused.
  EXPECT_LE(events.Now().size(), static_cast<std::size_t>(WINDOWS_));
}

}  // namespace
}  // namespace tuvo
