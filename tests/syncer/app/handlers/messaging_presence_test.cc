/*
 * Checks which chats count as in use, given as the "thread-time" pairs that GET_MESSAGING_PRESENCE
 * answers. Two sources feed that answer: recent sends, kept in PresenceMap(), and the thread last
 * reported as active. The constructor stores chats A and B with one message apiece; the tests then
 * call Send or Presence, move clock_ and ask again. The order of calls matters, since a call to
 * Presence can itself change what is remembered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

class MessagingPresenceTest : public HandlersTest {
 protected:
  MessagingPresenceTest() {
    // The members are initialized before this body runs, so a_, b_ and messages_ are ready to use.
    // c_ gets neither a thread nor a message, which is why the last test sees it with 0.
    for (const auto& [thread_id, created_usec] : {std::pair{a_, 100}, std::pair{b_, 300}}) {
      Thread thread;
      thread.set_id(thread_id);
      thread.set_thread_class(proto::threads::ThreadEnum::GROUP_CHAT);
      EXPECT_TRUE(Write(thread));
      SaveMessage(thread_id, created_usec);
    }
  }

  void SaveMessage(const std::string& thread_id, std::int64_t created_usec) {
    Message message;
    message.set_id(ServerId(proto::id::MESSAGE, ++messages_));
    message.set_thread_id(thread_id);
    message.set_created_usec(created_usec);
    EXPECT_TRUE(Write(message));
  }

  // Goes through the handler, which leaves an entry in PresenceMap(). SaveMessage writes to the
  // store alone and does not alter a remembered send.
  void Send(const std::string& thread_id) {
    proto::handlers::SendMessage_Request request;
    request.mutable_message()->set_thread_id(thread_id);
    request.mutable_message()->set_text("hi");
    Changes changes(Changes::LOCAL);
    EXPECT_TRUE(Call<proto::handlers::SendMessage_Response>(proto::handlers::SEND_MESSAGE, request,
                                                            &changes));
  }

  // The chats in use, as GET_MESSAGING_PRESENCE answers.
  std::string Presence(const std::string& thread_id, bool active, bool query_only) {
    proto::handlers::GetMessagingPresence_Request request;
    request.set_thread_id(thread_id);
    if (active) request.set_active(true);
    if (query_only) request.set_keep_current_thread(true);
    Changes changes(Changes::LOCAL);
    const auto response = Call<proto::handlers::GetMessagingPresence_Response>(
        proto::handlers::GET_MESSAGING_PRESENCE, request, &changes);
    EXPECT_TRUE(changes.empty());
    // A text that no test expects makes the caller's comparison fail, instead of an empty optional
    // being read.
    if (!response) return "failed";
    EXPECT_TRUE(response->has_messaging());
    return response->messaging();
  }

  const std::string a_ = ServerId(proto::id::THREAD, 1);
  const std::string b_ = ServerId(proto::id::THREAD, 2);
  const std::string c_ = ServerId(proto::id::THREAD, 3);
  int messages_ = 0;
};

TEST_F(MessagingPresenceTest, ASendCountsForTwentySecondsInclusive) {
  Send(a_);
  clock_.Advance(seconds(20));
  EXPECT_EQ(Presence(c_, false, false), a_ + "-100");
  EXPECT_EQ(PresenceMap().size(), 1u);

  // At 20 s and 1 µs the send is stale, and it is dropped from the map, not just left out of the
  // answer.
  clock_.Advance(microseconds(1));
  EXPECT_EQ(Presence(c_, false, false), "");
  EXPECT_TRUE(PresenceMap().empty());
}

TEST_F(MessagingPresenceTest, TheShownThreadCountsWhileActive) {
  // Active: reported with its newest saved message, and remembered.
  EXPECT_EQ(Presence(b_, true, false), b_ + "-300");
  clock_.Advance(seconds(20) - microseconds(1));
  EXPECT_EQ(Presence(b_, false, true), b_ + "-300");
  // A query names another thread, or comes 20 s after: not reported.
  EXPECT_EQ(Presence(a_, false, true), "");
  // Now exactly 20 s after the active call: this limit is exclusive, unlike the one for a send.
  // The query 1 µs earlier did not renew the time, or B would still be reported.
  clock_.Advance(microseconds(1));
  EXPECT_EQ(Presence(b_, false, true), "");

  // A call without either flag remembers its thread as not active.
  EXPECT_EQ(Presence(b_, true, false), b_ + "-300");
  EXPECT_EQ(Presence(b_, false, false), "");
  EXPECT_EQ(Presence(b_, false, true), "");
}

TEST_F(MessagingPresenceTest, TheShownThreadIsListedOnceWithItsNewestMessage) {
  Send(a_);
  SaveMessage(a_, 200);
  // The send remembered 100; the request's thread takes its value afresh.
  EXPECT_EQ(Presence(a_, true, false), a_ + "-200");
  EXPECT_EQ(Presence(b_, true, false), a_ + "-100," + b_ + "-300");
  // B stays remembered; A comes only from its send, until that is stale.
  clock_.Advance(seconds(21));
  EXPECT_EQ(Presence(b_, false, true), "");
  EXPECT_EQ(Presence(c_, true, false), c_ + "-0");
}

}  // namespace
}  // namespace syncer
