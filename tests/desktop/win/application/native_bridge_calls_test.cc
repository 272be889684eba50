/*
 * Drives handler calls and data loads through a window as the editor does, and checks which events
 * the host receives and in what order. Requests go in as PbLite text, and the answers are awaited,
 * since they may come after the call has returned. A reply is matched to its request by the
 * request id, and changes or a write warning must reach the host ahead of the reply.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "proto/bridge.pb.h"
#include "proto/handlers.pb.h"
#include "tests/desktop/win/application/editor_text.h"
#include "tests/desktop/win/application/session_fixture.h"
#include "tests/support/files.h"
#include "tests/support/text_proto.h"
#include "tuvo/native_bridge.h"

namespace tuvo {
namespace {

using testing::ElementsAre;

constexpr char THREAD_ID_[] = "abcAA000001";

// Holds a session with one stored thread for messages to go to. The window is declared after its
// events and so is destroyed before them.
class NativeBridgeCallsTest : public test::SessionTest {
 protected:
  void SetUp() override {
    auto thread = test::Parse<syncer::Thread>(R"(id: "abcAA000001" title: "Plans")");
    Store({&thread});
    Start();
    window_ = OpenWindow(&events_);
  }

  // Calls the handler with the request's PbLite text, as the editor does, and waits for as many
  // events as the call is to give.
  std::vector<test::Event> CallHandler(std::int32_t handler, const std::string& request_pblite,
                                       std::size_t events) {
    proto::bridge::FromJs message;
    message.set_op(proto::bridge::FromJs::CALL_HANDLER);
    message.set_request_id(7);
    // The cast allows a number that names no handler, which the failure test needs.
    message.mutable_call_handler()->set_handler(static_cast<proto::handlers::Handler>(handler));
    message.mutable_call_handler()->set_request_pblite(request_pblite);
    std::string text;
    EXPECT_TRUE(message.SerializePartialToPbLiteString(&text));
    window_->handleMessagePbLiteWithCode(text, proto::bridge::FromJs::CALL_HANDLER);
    // The count is what the wait aims for, so a caller must include change and warning events as
    // well as the reply.
    return events_.WaitFor(events);
  }

  // Builds the inner request, which travels as a text inside the outer message. The check is an
  // expectation because an assertion cannot be used in a function that returns a value.
  static std::string SendMessageRequest(const std::string& text = "Hello") {
    proto::handlers::SendMessage_Request request;
    request.mutable_message()->set_thread_id(THREAD_ID_);
    request.mutable_message()->set_text(text);
    std::string pblite;
    EXPECT_TRUE(request.SerializePartialToPbLiteString(&pblite));
    return pblite;
  }

  test::Events events_;
  std::unique_ptr<NativeBridge> window_;
};

TEST_F(NativeBridgeCallsTest, FailedCallIsAnsweredEmpty) {
  const std::vector<test::Event> events = CallHandler(4, "[]", 1);  // 4 names no handler.
  ASSERT_THAT(test::Events::LinesOf(events), ElementsAre("to_js"));
  // A failed call still has to be answered under its own id, or the editor would be left waiting.
  // The "[]" is an empty PbLite message.
  const test::Reply reply = test::ReplyOf(events[0].text);
  EXPECT_EQ(reply.request_id, 7);
  EXPECT_EQ(reply.pblite, "[]");
}

TEST_F(NativeBridgeCallsTest, CallThatChangesNothingAnnouncesNothing) {
  const std::vector<test::Event> events = CallHandler(proto::handlers::LOAD_DATA, "[]", 1);
  ASSERT_THAT(test::Events::LinesOf(events), ElementsAre("to_js"));
  const test::Reply reply = test::ReplyOf(events[0].text);
  const syncer::CallHandler_Response& call = reply.response.call_handler();
  EXPECT_TRUE(call.success());
  EXPECT_THAT(call.response_pblite(), testing::StartsWith("["));
  // With no changed ids there is no "handler_changes" event, so the reply is the one event
  // awaited.
  EXPECT_EQ(call.changes().ids_size(), 0);
}

// The order lets the host pass the changes on before the caller learns that its call is done. The
// new message's id must be among the changes, and the update and the reply must report the same
// number of ids.
TEST_F(NativeBridgeCallsTest, ChangesReachTheHostBeforeTheReply) {
  const std::vector<test::Event> events =
      CallHandler(proto::handlers::SEND_MESSAGE, SendMessageRequest(), 2);
  ASSERT_THAT(test::Events::LinesOf(events), ElementsAre("handler_changes", "to_js"));

  const proto::bridge::ToJs update = test::ToJsOf(events[0].text);
  EXPECT_EQ(update.op(), proto::bridge::ToJs::UPDATE_FROM_HANDLER);
  const test::Reply reply = test::ReplyOf(events[1].text);
  EXPECT_EQ(reply.request_id, 7);
  const syncer::CallHandler_Response& call = reply.response.call_handler();
  EXPECT_TRUE(call.success());
  proto::handlers::SendMessage_Response response;
  ASSERT_TRUE(response.ParsePartialFromPbLiteString(call.response_pblite()));
  EXPECT_THAT(call.changes().ids(), testing::Contains(response.message_id()));
  EXPECT_EQ(call.changes().ids_size(), update.update_from_handler().changes().ids_size());
}

TEST_F(NativeBridgeCallsTest, FailedWriteWarnsBeforeTheReply) {
  // Larger than what the store's log buffers, so that the write reaches the full disk.
  const std::string text(200'000, 'x');
  // Declared outside the scope, so that the size limit is lifted again before the checks run.
  std::vector<test::Event> events;
  {
    const test::FileSizeLimit full_disk(1);
    // The wait for all three events happens while the limit still holds, so the write cannot slip
    // through after it ends.
    events = CallHandler(proto::handlers::SEND_MESSAGE, SendMessageRequest(text), 3);
  }
  EXPECT_THAT(test::Events::LinesOf(events),
              ElementsAre("handler_changes", "write_error", "to_js"));
}

TEST_F(NativeBridgeCallsTest, LoadIsAlwaysAnsweredWithItsData) {
  // Index 1 holds the op and index 2 the request id, so the reply must carry 9.
  window_->handleMessagePbLiteWithCode("[null,63,9]", proto::bridge::FromJs::LOAD_DATA);
  // A text that does not parse is dropped without a word.
  window_->handleMessagePbLiteWithCode("{", proto::bridge::FromJs::LOAD_DATA);
  const std::vector<test::Event> events = events_.WaitFor(1);
  ASSERT_THAT(test::Events::LinesOf(events), ElementsAre("to_js"));
  const test::Reply reply = test::ReplyOf(events[0].text);
  EXPECT_EQ(reply.request_id, 9);
  // A load is answered in its own field of the response and not as a handler call.
  EXPECT_TRUE(reply.response.has_load_data());
  EXPECT_FALSE(reply.response.has_call_handler());

  window_.reset();
  bridge_.Destroy();  // Every queued call has ended.
  // Counted again once no call can still be running: a late answer to the text "{" would show here
  // as a second event.
  EXPECT_EQ(events_.Now().size(), 1u);
}

}  // namespace
}  // namespace tuvo
