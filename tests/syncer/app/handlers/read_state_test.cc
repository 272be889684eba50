/*
 * Runs the handlers that mark threads and signals as read on a real store, and checks both what a
 * call reports as changed and what the store holds afterwards. The two thread fixtures wrap their
 * handler in a helper that builds the request, calls it with a new Changes and returns the ids
 * gathered there, so a result covers one call only. The state in the store does carry over from
 * call to call within a test, which makes the order of the calls matter. The signal test needs no
 * helper and keeps one Changes through all its calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "syncer/core/db/db.h"
#include "syncer/core/model/index.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Every case starts from one stored thread that has seen sequence 7 and counts 2 unread. Mark
// reads its target from `thread_`, so a test can aim the call elsewhere by changing the id in
// memory; any other change to `thread_` reaches the handler only after another Write.
class ThreadMarkAsReadTest : public HandlersTest {
 protected:
  // EXPECT rather than ASSERT, because a constructor cannot use gtest's fatal assertions; the same
  // holds for helpers that return a value.
  ThreadMarkAsReadTest() {
    thread_.set_id(ServerId(proto::id::THREAD, 1));
    thread_.set_seen_message_sequence(7);
    thread_.set_unread_count(2);
    thread_.mutable_inbox_record()->set_deprecated_read_state(Thread::UNREAD);
    EXPECT_TRUE(Write(thread_));
  }

  // Message n of the thread, made at time n with sequence n.
  Message AddMessage(int n) {
    // Writing the same n twice replaces the stored message, since the id comes from n alone.
    Message message;
    message.set_id(ServerId(proto::id::MESSAGE, n));
    message.set_thread_id(thread_.id());
    message.set_sequence(n);
    message.set_created_usec(n);
    EXPECT_TRUE(Write(message));
    return message;
  }

  // The result, and the ids that the call wrote.
  std::pair<bool, std::set<std::string>> Mark(std::int64_t sequence) {
    proto::handlers::ThreadMarkAsRead_Request request;
    request.set_thread_id(thread_.id());
    // Zero stands for "no sequence given": the field stays unset, and the handler has to find out
    // by itself how far the thread is read, from the messages or from the snippet.
    if (sequence != 0) request.set_seen_message_sequence(sequence);
    Changes changes(Changes::LOCAL);
    // The call's result has a value only when the handler succeeded, so a failure shows as false
    // rather than as a test error here.
    const bool done = Call<proto::handlers::ThreadMarkAsRead_Response>(
                          proto::handlers::THREAD_MARK_AS_READ, request, &changes)
                          .has_value();
    return {done, changes.ids()};
  }

  Thread thread_;
};

// The thread has seen 7. Marking 5 or 7 succeeds but writes nothing, and 9 moves it on. With a
// given sequence only the thread is written: message 8 lies below 9 and still gets no read time.
TEST_F(ThreadMarkAsReadTest, GivenSequenceMovesTheThreadForwardOnly) {
  EXPECT_EQ(Mark(5), std::make_pair(true, std::set<std::string>()));
  EXPECT_EQ(Mark(7), std::make_pair(true, std::set<std::string>()));

  AddMessage(8);
  EXPECT_EQ(Mark(9), std::make_pair(true, std::set<std::string>{thread_.id()}));
  const Thread thread = *Load<Thread>(thread_.id());
  EXPECT_EQ(thread.seen_message_sequence(), 9);
  EXPECT_FALSE(thread.has_unread_count());
  EXPECT_FALSE(thread.inbox_record().has_deprecated_read_state());
  // ElementsAre checks the order and the number of entries too, so an extra or repeated mark would
  // fail here.
  EXPECT_THAT(thread.dirty(), ElementsAre(16, 13, 17));
  EXPECT_FALSE(Load<Message>(ServerId(proto::id::MESSAGE, 8))->has_read_usec());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(ThreadMarkAsReadTest, NewestTenMessagesAndTheNewestReplyAreRead) {
  // The thread has seen 7, so messages 8 to 25 are all new to it, yet only the newest ten, 16 to
  // 25, are taken.
  for (int n = 1; n <= 25; ++n) AddMessage(n);
  // A reply to message 3, whose chain is the thread's newest.
  Message reply;
  reply.set_id(ServerId(proto::id::MESSAGE, 30));
  reply.set_thread_id(thread_.id());
  reply.set_sequence(30);
  reply.set_created_usec(30);
  reply.mutable_annotation()->set_id(ServerId(proto::id::MESSAGE, 3));
  reply.mutable_annotation()->set_is_last_for_annotation(true);
  ASSERT_TRUE(Write(reply));
  // Sent from here: known by its send's sequence, below what the thread has seen.
  Message sent = AddMessage(24);
  // Sequence 24 is above the 7 seen, but the sent sequence 6 is not, and it is the one that
  // decides whether this message is new.
  sent.set_sent_sequence(6);
  ASSERT_TRUE(Write(sent));

  const auto [done, written] = Mark(0);
  ASSERT_TRUE(done);
  std::set<std::string> expected = {thread_.id(), reply.id()};
  for (int n = 16; n <= 25; ++n) {
    // Message 24 uses up one of the ten places without being written: 15 does not move up to
    // replace it. That leaves nine messages, and with the thread and the reply eleven ids.
    if (n != 24) expected.insert(ServerId(proto::id::MESSAGE, n));
  }
  EXPECT_EQ(written, expected);
  EXPECT_EQ(Load<Message>(reply.id())->read_usec(), test::ManualClock::START_USEC_);
  EXPECT_FALSE(Load<Message>(ServerId(proto::id::MESSAGE, 15))->has_read_usec());
  // The largest sequence of any loaded message counts, whichever of its two it is.
  EXPECT_EQ(Load<Thread>(thread_.id())->seen_message_sequence(), 30);
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(ThreadMarkAsReadTest, UnreadableNewMessageFailsTheCall) {
  for (int n = 8; n <= 9; ++n) AddMessage(n);
  // Listed after the others but not stored.
  std::string sort;
  // 100 is above the 8 and 9 that the stored messages have as time and sequence.
  EncodeIndexValue(&sort, /*descending=*/false, 100);
  const std::string lost = ServerId(proto::id::MESSAGE, 99);
  // Put goes round Write, which leaves an index entry whose message cannot be loaded.
  ASSERT_TRUE(db_.db()->Put({}, IndexKey("Message/" + thread_.id(), sort, lost), lost).ok());
  // Messages 8 and 9 can be read, but the failure is for the whole call: neither they nor the
  // thread are reported as changed.
  EXPECT_EQ(Mark(0), std::make_pair(false, std::set<std::string>()));
}

TEST_F(ThreadMarkAsReadTest, MemberWithoutActivityRightsReadsUpToTheSnippet) {
  AddMessage(20);
  thread_.set_member_id(ServerId(proto::id::THREAD_MEMBER, 1));
  thread_.add_reachable_permits(proto::access::READ_DOCUMENT);
  // The snippet's 12 is above the 7 seen and below the stored message's 20, so the result tells
  // which of the two was used.
  thread_.mutable_inbox_record()->mutable_snippet_message()->set_sequence(12);
  ASSERT_TRUE(Write(thread_));
  // Only the thread is written: message 20 exists but is neither marked nor counted.
  EXPECT_EQ(Mark(0), std::make_pair(true, std::set<std::string>{thread_.id()}));
  EXPECT_EQ(Load<Thread>(thread_.id())->seen_message_sequence(), 12);

  // With the activity log in reach, the messages are loaded after all.
  thread_ = *Load<Thread>(thread_.id());
  // The thread was loaded again first because the fixture's copy still says 7; writing that copy
  // would take back the 12 just stored.
  thread_.add_reachable_permits(proto::access::READ_ACTIVITY_LOG);
  ASSERT_TRUE(Write(thread_));
  EXPECT_EQ(Mark(0), std::make_pair(true, std::set<std::string>{thread_.id(),
                                                                ServerId(proto::id::MESSAGE, 20)}));
}

// A thread without messages is a success that changes nothing. A guest's thread, a thread that is
// not stored and an id of another type all fail, even with a sequence given.
TEST_F(ThreadMarkAsReadTest, NothingToReadOrNoSuchThread) {
  EXPECT_EQ(Mark(0), std::make_pair(true, std::set<std::string>()));
  thread_.set_is_guest(true);
  ASSERT_TRUE(Write(thread_));
  EXPECT_FALSE(Mark(9).first);
  thread_.set_id(ServerId(proto::id::THREAD, 2));
  EXPECT_FALSE(Mark(9).first);
  thread_.set_id(ServerId(proto::id::FOLDER, 1));
  EXPECT_FALSE(Mark(9).first);
}

// Unread only builds a thread, so that a test can alter it before writing it; MarkAll then works
// on whatever the store holds.
class MarkAllThreadsReadTest : public HandlersTest {
 protected:
  // An unread thread of the inbox: 3 unread, snippet sequence 9 above the 4 seen.
  Thread Unread(int n) {
    // A thread is taken because 9 is above 4 and there is an unread count; the cases below remove
    // one of these at a time.
    Thread thread;
    thread.set_id(ServerId(proto::id::THREAD, n));
    thread.set_unread_count(3);
    thread.set_seen_message_sequence(4);
    thread.set_inbox_position(n);
    thread.mutable_inbox_record()->mutable_snippet_message()->set_sequence(9);
    thread.mutable_inbox_record()->set_deprecated_read_state(Thread::UNREAD);
    return thread;
  }
  std::set<std::string> MarkAll(bool inbox_only) {
    proto::handlers::MarkAllThreadsRead_Request request;
    request.set_inbox_only(inbox_only);
    Changes changes(Changes::LOCAL);
    EXPECT_TRUE(Call<proto::handlers::MarkAllThreadsRead_Response>(
        proto::handlers::MARK_ALL_THREADS_READ, request, &changes));
    return changes.ids();
  }
};

// Five threads differ from one another in a single point: the first is plainly in the inbox, the
// others lack a position, are hidden, are kept out by their settings, or are a guest's.
TEST_F(MarkAllThreadsReadTest, InboxOnlyLeavesWhatTheInboxDoesNotShow) {
  std::vector<Thread> threads;
  threads.push_back(Unread(1));
  threads.push_back(Unread(2));
  threads.back().clear_inbox_position();
  threads.push_back(Unread(3));
  threads.back().set_notification_level(proto::users::NotificationLevel::HIDDEN);
  threads.push_back(Unread(4));
  threads.back().mutable_notification_settings()->set_show_in_inbox(false);
  threads.push_back(Unread(5));
  threads.back().set_is_guest(true);
  std::vector<const google::protobuf::Message*> objects;
  // The pointers are gathered only after the last push_back, since a growing vector moves its
  // threads and would leave earlier pointers dangling.
  for (const Thread& thread : threads) objects.push_back(&thread);
  ASSERT_TRUE(Write(objects));

  EXPECT_EQ(MarkAll(/*inbox_only=*/true), std::set<std::string>{threads[0].id()});
  // The first call has already read thread 1, so these four are the other ones, the guest's thread
  // included.
  EXPECT_EQ(MarkAll(/*inbox_only=*/false).size(), 4u);
  const Thread thread = *Load<Thread>(threads[2].id());
  EXPECT_FALSE(thread.has_unread_count());
  // From 4 up to 9, the sequence of the snippet.
  EXPECT_EQ(thread.seen_message_sequence(), 9);
  EXPECT_TRUE(thread.from_mark_all_as_read());
  EXPECT_FALSE(thread.inbox_record().has_deprecated_read_state());
  EXPECT_THAT(thread.dirty(), ElementsAre(16, 13, 29));
  EXPECT_TRUE(test::IsConsistent(db_));
}

// Three near misses: `seen` has reached the snippet's 9, and equal is not new; `counted` has no
// unread count; `bare` has no inbox record and so no snippet to compare with.
TEST_F(MarkAllThreadsReadTest, ThreadWithoutNewSnippetIsNotTaken) {
  Thread seen = Unread(1);
  seen.set_seen_message_sequence(9);
  Thread counted = Unread(2);
  counted.clear_unread_count();
  Thread bare = Unread(3);
  bare.clear_inbox_record();
  ASSERT_TRUE(Write({&seen, &counted, &bare}));
  // Called before MarkAll with its result dropped, so that the check below is about that call.
  TakeMetrics();
  EXPECT_THAT(MarkAll(false), IsEmpty());
  // The metric is recorded even though no thread was taken.
  EXPECT_EQ(TakeMetrics().count("mark_all_threads_read"), 1u);
}

// One signal goes from unread to seen to read, and an id that is not stored rides along in every
// request: it must neither fail the call nor keep the stored signal from being handled, whether it
// comes before or after it.
TEST_F(HandlersTest, SignalsAreMarkedSeenAndReadOrUnread) {
  Signal signal;
  signal.set_id(ServerId(proto::id::SIGNAL, 1));
  signal.set_unseen_usec(5);
  signal.set_read(false);
  signal.set_unread_usec(5);
  ASSERT_TRUE(Write(signal));
  const std::string missing = ServerId(proto::id::SIGNAL, 2);

  Changes changes(Changes::LOCAL);
  // `read` is left unset, which the handler takes as false and so marks the signal unread.
  proto::handlers::SetSignalsRead_Request unread;
  unread.add_signal_ids(missing);
  unread.add_signal_ids(signal.id());
  ASSERT_TRUE(Call<proto::handlers::SetSignalsRead_Response>(proto::handlers::SET_SIGNALS_READ,
                                                             unread, &changes));
  Signal stored = *Load<Signal>(signal.id());
  EXPECT_FALSE(stored.read());
  // The old 5 is replaced by the clock's time, although the signal was unread already.
  EXPECT_EQ(stored.unread_usec(), test::ManualClock::START_USEC_);
  EXPECT_THAT(stored.dirty(), ElementsAre(22, 23));

  proto::handlers::MarkSignalsAsSeen_Request seen;
  seen.add_signal_ids(signal.id());
  seen.add_signal_ids(missing);
  ASSERT_TRUE(Call<proto::handlers::MarkSignalsAsSeen_Response>(
      proto::handlers::MARK_SIGNALS_AS_SEEN, seen, &changes));
  stored = *Load<Signal>(signal.id());
  EXPECT_TRUE(stored.has_read());
  EXPECT_TRUE(stored.read());
  EXPECT_EQ(stored.unseen_usec(), 0);
  EXPECT_EQ(stored.unread_usec(), 0);
  // Marks are appended to the two from the first call without removing repeats, so 22 and 23 come
  // up again.
  EXPECT_THAT(stored.dirty(), ElementsAre(22, 23, 11, 23, 22));

  unread.set_read(true);
  // Marking as seen left this at 0; without a new value the check for 0 would hold even if the
  // handler did nothing.
  stored.set_unread_usec(7);
  ASSERT_TRUE(Write(stored));
  ASSERT_TRUE(Call<proto::handlers::SetSignalsRead_Response>(proto::handlers::SET_SIGNALS_READ,
                                                             unread, &changes));
  EXPECT_EQ(Load<Signal>(signal.id())->unread_usec(), 0);
  EXPECT_TRUE(test::IsConsistent(db_));
}

}  // namespace
}  // namespace syncer
