/*
 * Follows a handler call from its number and request text to its response text, and checks what
 * each way of failing leaves behind. A number without a handler and a method that refuses its
 * request fail silently, while an unimplemented handler, an unparsed request and an unwritable
 * response each log one error. The request's form, PbLite or wire, also decides the response's.
 * The last tests turn to what a call writes: its change set carries written objects even without a
 * dirty mark, and concurrent calls on one database must not overwrite each other's counts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using proto::handlers::Handler;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// CallText hands over raw text, so that a test can pass broken requests and choose the form
// itself. The fixture's typed Call starts from a message that is already built and cannot do
// either.
class DispatcherTest : public HandlersTest {
 protected:
  bool CallText(Handler handler, const std::string& text, std::string* response, bool pblite,
                Changes* changes) {
    return handlers_->Call(handler, text, response, changes, pblite);
  }
};

TEST_F(DispatcherTest, NumbersOfNoHandlerFailSilently) {
  // One capture spans the whole loop, so the check at the end covers all four numbers together.
  const test::LogCapture log;
  for (const int number : {4, 147, -1, 132}) {
    Changes changes(Changes::LOCAL);
    // The response is filled beforehand to show that a number without a handler leaves the
    // caller's string alone, rather than clearing it.
    std::string response = "untouched";
    EXPECT_FALSE(CallText(static_cast<Handler>(number), "[]", &response, true, &changes)) << number;
    EXPECT_EQ(response, "untouched");
    EXPECT_TRUE(changes.empty());
  }
  EXPECT_THAT(log.Errors(), IsEmpty());
}

TEST_F(DispatcherTest, UnimplementedHandlersAreLoggedByName) {
  const struct {
    Handler handler;
    const char* line;
  } cases[] = {
      {proto::handlers::LOG_EXPERIMENT, "Handler not implemented: LOG_EXPERIMENT"},
      {proto::handlers::GET_EXISTING_CHAT_THREAD_FOR_USERS,
       "Handler not implemented: GET_EXISTING_CHAT_THREAD_FOR_USERS"},
  };
  for (const auto& c : cases) {
    // A new capture for each case lets the check demand exactly one line. A capture shared by the
    // loop would still hold the line of the case before.
    const test::LogCapture log;
    Changes changes(Changes::LOCAL);
    std::string response = "not empty";  // Not examined.
    EXPECT_FALSE(CallText(c.handler, "[]", &response, true, &changes));
    EXPECT_EQ(response, "not empty");
    EXPECT_THAT(log.Errors(), ElementsAre(c.line));
  }
}

// The text can hold secret paths and document text, so the line gives only its size.
TEST_F(DispatcherTest, UnparsedRequestIsLoggedByItsSizeAlone) {
  // The cases are an empty PbLite text, an array that is never closed, and a wire text whose
  // length byte promises five bytes where only the four of "secr" follow. The sizes count the
  // whole text: 2 + 17 + 3 + 15 = 37 for the second, and 2 + 4 = 6 for the third.
  const struct {
    Handler handler;
    std::string text;
    bool pblite;
    const char* line;
  } cases[] = {
      {proto::handlers::SEND_MESSAGE, "", true,
       "Could not parse SEND_MESSAGE handler request: 0 bytes"},
      {proto::handlers::SEND_MESSAGE, R"([["secret-path-xyz",1,"private words")", true,
       "Could not parse SEND_MESSAGE handler request: 37 bytes"},
      {proto::handlers::LOAD_DATA, "\x0a\x05secr", false,
       "Could not parse LOAD_DATA handler request: 6 bytes"},
  };
  for (const auto& c : cases) {
    const test::LogCapture log;
    Changes changes(Changes::LOCAL);
    std::string response;
    EXPECT_FALSE(CallText(c.handler, c.text, &response, c.pblite, &changes));
    EXPECT_THAT(log.Errors(), ElementsAre(c.line)) << c.text;
    EXPECT_TRUE(changes.empty());
  }
}

TEST_F(DispatcherTest, ResponseComesInTheFormOfTheRequest) {
  // Both forms say the same thing: field 1 is present and holds an empty message. PbLite puts a
  // field at the index of its number, so index 0 is null and index 1 is []. In wire form it is a
  // tag byte and a zero length; the explicit size 2 keeps that zero byte, which would otherwise
  // end the string.
  const struct {
    std::string text;
    bool pblite;
    std::string response;
  } cases[] = {
      {"[]", true, "[null,[]]"},
      {"[] and whatever follows", true, "[null,[]]"},  // Nothing after the array is read.
      {"", false, std::string("\x0a\x00", 2)},         // An empty wire text is an empty request.
  };
  for (const auto& c : cases) {
    Changes changes(Changes::LOCAL);
    std::string response;
    EXPECT_TRUE(CallText(proto::handlers::LOAD_DATA, c.text, &response, c.pblite, &changes));
    EXPECT_EQ(response, c.response) << c.text;
  }
}

TEST_F(DispatcherTest, FailedMethodLeavesResponseEmpty) {
  const test::LogCapture log;
  Changes changes(Changes::LOCAL);
  std::string response;
  // A message without a thread cannot be sent.
  EXPECT_FALSE(CallText(proto::handlers::SEND_MESSAGE, "[]", &response, true, &changes));
  // The request parsed and the method itself refused it. Such a refusal reaches the caller only as
  // false, and no error is logged for it.
  EXPECT_EQ(response, "");
  EXPECT_THAT(log.Errors(), IsEmpty());
}

// A string that is not UTF-8 has no PbLite form; the wire form carries it.
TEST_F(DispatcherTest, ResponseThatCannotBeWrittenFailsTheCall) {
  Thread thread;
  thread.set_id(ServerId(proto::id::THREAD, 1));
  // The bytes 0xff and 0xfe never occur in UTF-8. Storing them succeeds, so the failure below
  // comes from writing the response and not from reading the thread.
  thread.set_title("\xff\xfe");
  ASSERT_TRUE(Write(thread));
  proto::handlers::LoadData_Request request;
  request.mutable_load_data_request()->add_object_ids(thread.id());

  const test::LogCapture log;
  Changes changes(Changes::LOCAL);
  EXPECT_FALSE(
      Call<proto::handlers::LoadData_Response>(proto::handlers::LOAD_DATA, request, &changes));
  // The line quotes the checked expression word for word, so renaming a variable in it changes
  // this expectation too. The check makes the call return false and does not end the process.
  EXPECT_THAT(log.Errors(),
              ElementsAre("CHECK failed: "
                          "response.SerializePartialToPbLiteString(serialized_response)"));

  // The same request in wire form must succeed, which shows that the PbLite form alone was at
  // fault above.
  std::string wire;
  ASSERT_TRUE(request.SerializeToString(&wire));
  std::string response;
  EXPECT_TRUE(CallText(proto::handlers::LOAD_DATA, wire, &response, false, &changes));
  proto::handlers::LoadData_Response parsed;
  ASSERT_TRUE(parsed.ParseFromString(response));
  EXPECT_EQ(parsed.load_data_response().objects().threads(0).title(), "\xff\xfe");
}

// A handler call copies every object that it writes into its change set, clean ones too: here the
// answered message, which gains its flag without a dirty mark.
TEST_F(DispatcherTest, ChangesOfACallCarryEveryWrittenObject) {
  Message answered;
  answered.set_id(ServerId(proto::id::MESSAGE, 1));
  answered.set_thread_id(ServerId(proto::id::THREAD, 1));
  answered.set_created_usec(1);
  ASSERT_TRUE(Write(answered));

  proto::handlers::SendMessage_Request request;
  request.mutable_message()->set_thread_id(answered.thread_id());
  // This field takes the id of a message being answered, as here, as well as that of a section, as
  // in the next test.
  request.set_annotation_id(answered.id());
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(Call<proto::handlers::SendMessage_Response>(proto::handlers::SEND_MESSAGE, request,
                                                          &changes));
  std::vector<std::string> ids;
  for (const Message& message : changes.payload().messages()) ids.push_back(message.id());
  // Contains, not ElementsAre, since the change set may carry other messages of the same call.
  EXPECT_THAT(ids, testing::Contains(answered.id()));
  EXPECT_TRUE(test::IsConsistent(db_));
}

// Each send reads the annotation's count and writes it back one higher: under the storage lock,
// concurrent sends lose none of them.
TEST_F(DispatcherTest, ConcurrentLocalEditsLoseNothing) {
  const std::string thread_id = ServerId(proto::id::THREAD, 1);
  const std::string annotation_id = ServerId(proto::id::SECTION, 1);
  // The document and its thread name each other, so that a send that knows only the thread can
  // reach the document whose count it raises.
  Document document;
  document.set_id(ServerId(proto::id::DOCUMENT, 1));
  document.set_thread_id(thread_id);
  Thread thread;
  thread.set_id(thread_id);
  thread.set_document_id(document.id());
  ASSERT_TRUE(Write({&document, &thread}));

  constexpr int THREADS = 4;
  constexpr int SENDS = 100;
  std::atomic<int> sent = 0;
  // Each thread builds its request first and then waits here for the others. Without the latch the
  // first threads could finish their sends before the last one starts, and the calls would hardly
  // overlap.
  std::latch start(THREADS);
  std::vector<std::thread> senders;
  for (int t = 0; t < THREADS; ++t) {
    // Capturing by reference is sound because every thread is joined before these locals go out of
    // scope. Only the handlers, the database and the counter are shared for writing; the request
    // text, the changes and the response belong to one thread.
    senders.emplace_back([&] {
      proto::handlers::SendMessage_Request request;
      request.mutable_message()->set_thread_id(thread_id);
      request.set_annotation_id(annotation_id);
      std::string text;
      request.SerializePartialToPbLiteString(&text);
      start.arrive_and_wait();
      for (int i = 0; i < SENDS; ++i) {
        Changes changes(Changes::LOCAL);
        std::string response;
        if (handlers_->Call(proto::handlers::SEND_MESSAGE, text, &response, &changes, true)) {
          ++sent;
        }
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  // The counts below mean something only if every send succeeded, so this check stops the test
  // first.
  ASSERT_EQ(sent, THREADS * SENDS);

  const std::optional<Document> stored = Load<Document>(document.id());
  ASSERT_TRUE(stored);
  // All sends name the same annotation, so they share one entry. Its count must be 4 * 100 = 400;
  // two sends that read the same old value would leave it lower. The index must list 400 messages
  // as well, one for each send.
  ASSERT_EQ(stored->annotation_metadatas().metadatas_size(), 1);
  EXPECT_EQ(stored->annotation_metadatas().metadatas(0).message_count(), THREADS * SENDS);
  EXPECT_EQ(ReadIndex("Message/annotation/" + annotation_id).size(), THREADS * SENDS);
  EXPECT_TRUE(test::IsConsistent(db_));
}

}  // namespace
}  // namespace syncer
