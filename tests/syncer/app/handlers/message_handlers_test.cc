/*
 * Checks SendMessage from the request to everything it writes: the new message, its thread's inbox
 * state, the document's comment counts, the presence entry and the metric. The fixture's Send
 * covers the common call and moves the clock on, so that messages sent in a row have a definite
 * order. An annotation id in the request turns a chat message into a comment on a section or a
 * reply to a message, which follow different rules. NewestMessageUsec is checked at the end
 * against a chat with many unsent messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "syncer/core/db/db.h"
#include "syncer/core/db/options.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using testing::Pair;

// 30 days of 86,400 seconds, in microseconds. A sent message gets a creation time this far ahead
// of the clock.
constexpr std::int64_t THIRTY_DAYS_USEC = 2'592'000'000'000;

// Starts with a thread and its document, each naming the other, and the thread placed in the inbox
// at position 5.
class SendMessageTest : public HandlersTest {
 protected:
  SendMessageTest() {
    document_.set_id(ServerId(proto::id::DOCUMENT, 1));
    document_.set_thread_id(thread_id_);
    Thread thread;
    thread.set_id(thread_id_);
    thread.set_document_id(document_.id());
    thread.set_inbox_position(5);
    EXPECT_TRUE(Write({&document_, &thread}));
  }

  // Sends a message into the thread; its id, or empty on failure.
  std::string Send(const std::string& annotation_id = "", bool sticker = false,
                   Changes* changes = nullptr) {
    proto::handlers::SendMessage_Request request;
    request.mutable_message()->set_thread_id(thread_id_);
    request.mutable_message()->set_text("hello");
    request.set_annotation_id(annotation_id);
    if (sticker) request.set_is_feedback_sticker_response(true);
    Changes own(Changes::LOCAL);
    // Callers that do not look at the changes share no state: each call then collects into its own
    // object.
    const auto response = Call<proto::handlers::SendMessage_Response>(
        proto::handlers::SEND_MESSAGE, request, changes ? changes : &own);
    // Each message sorts after the one before.
    clock_.Advance(std::chrono::microseconds(10));
    return response ? response->message_id() : "";
  }

  Message Stored(const std::string& id) {
    const std::optional<Message> message = Load<Message>(id);
    EXPECT_TRUE(message) << id;
    return message.value_or(Message());
  }

  int AnnotationCount() {
    const std::optional<Document> document = Load<Document>(document_.id());
    // Gives -1 unless the document has exactly one counted annotation, so a second entry for the
    // same annotation fails a test just as a wrong count does.
    if (!document || document->annotation_metadatas().metadatas_size() != 1) return -1;
    return document->annotation_metadatas().metadatas(0).message_count();
  }

  const std::string thread_id_ = ServerId(proto::id::THREAD, 1);
  const std::string section_annotation_ = ServerId(proto::id::SECTION, 7);
  Document document_;
};

TEST_F(SendMessageTest, ChatMessageIsDatedAheadAndLeadsItsThread) {
  Message saved;
  saved.set_id(ServerId(proto::id::MESSAGE, 1));
  saved.set_thread_id(thread_id_);
  saved.set_created_usec(100);
  Thread thread = *Load<Thread>(thread_id_);
  // An unread count and read marks are set up first, so that the test can see sending clear them.
  thread.set_unread_count(3);
  thread.mutable_inbox_record()->set_read_by_all(true);
  thread.mutable_inbox_record()->add_read_user_ids("abcAE000002");
  ASSERT_TRUE(Write({&saved, &thread}));
  TakeMetrics();

  proto::handlers::SendMessage_Request request;
  Message* sent = request.mutable_message();
  sent->set_thread_id(thread_id_);
  // The request asks for another type, but the stored message must be a plain MESSAGE.
  sent->set_type(proto::threads::MessageEnum::EDIT_DOCUMENT);
  sent->add_files()->mutable_thumbnail()->set_hash("h");
  Changes changes(Changes::LOCAL);
  const auto response =
      Call<proto::handlers::SendMessage_Response>(proto::handlers::SEND_MESSAGE, request, &changes);
  ASSERT_TRUE(response);

  const std::string& id = response->message_id();
  EXPECT_TRUE(ID::IsTempId(id));
  EXPECT_EQ(ID::Type(id), proto::id::MESSAGE);
  const Message message = Stored(id);
  EXPECT_EQ(message.type(), proto::threads::MessageEnum::MESSAGE);
  // A new message is marked by its id alone, not by each field that was filled in.
  EXPECT_THAT(message.dirty(), ElementsAre(Message::kIdFieldNumber));
  EXPECT_EQ(message.root_id(), thread_id_);
  EXPECT_EQ(message.author_id(), USER_ID_);
  EXPECT_EQ(message.created_usec(), test::ManualClock::START_USEC_ + THIRTY_DAYS_USEC);
  // The request's file had only a thumbnail; the handler added the inline flag.
  EXPECT_TRUE(message.files(0).display_inline());
  EXPECT_FALSE(message.has_annotation());

  const std::optional<Thread> stored = Load<Thread>(thread_id_);
  EXPECT_TRUE(stored->sending_messages());
  EXPECT_THAT(stored->dirty(),
              ElementsAre(Thread::kSendingMessagesFieldNumber, Thread::kInboxRecordFieldNumber));
  // The thread moves from position 5 to the message's creation time, which puts it ahead by the
  // same 30 days.
  EXPECT_EQ(stored->inbox_position(), message.created_usec());
  EXPECT_FALSE(stored->has_unread_count());
  EXPECT_EQ(stored->inbox_record().snippet_message().id(), id);
  EXPECT_FALSE(stored->inbox_record().has_read_by_all());
  EXPECT_THAT(stored->inbox_record().read_user_ids(), IsEmpty());
  // The saved message, created at 100, sorts before the new one, whose time lies ahead of the
  // clock.
  EXPECT_THAT(ReadIndex("Message/" + thread_id_), ElementsAre(saved.id(), id));

  // The newest message that the service knows, and when the entry was made.
  EXPECT_THAT(PresenceMap(),
              ElementsAre(Pair(thread_id_, Pair(100, test::ManualClock::START_USEC_))));
  EXPECT_THAT(TakeMetrics(),
              ElementsAre(Pair("client_send_message", ElementsAre(Pair("annotation_id", ""),
                                                                  Pair("thread_id", thread_id_)))));
  // The changes hold the new message and its thread. The message saved earlier is not written
  // again.
  EXPECT_EQ(changes.payload().messages_size(), 1);
  EXPECT_EQ(changes.payload().threads_size(), 1);
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(SendMessageTest, ThreadOutsideTheInboxStaysOutside) {
  Thread thread = *Load<Thread>(thread_id_);
  thread.clear_inbox_position();
  ASSERT_TRUE(Write(thread));
  ASSERT_NE(Send(), "");
  const std::optional<Thread> stored = Load<Thread>(thread_id_);
  EXPECT_EQ(stored->inbox_position(), 0);
  // Without an inbox position the inbox record is not marked either, so only the sending flag
  // waits to be sent.
  EXPECT_THAT(stored->dirty(), ElementsAre(Thread::kSendingMessagesFieldNumber));
}

// The editor can still hold the temporary id of a thread that the service has just named.
TEST_F(SendMessageTest, MessageJoinsTheThreadUnderItsServerId) {
  const std::string temp_id = ID::NewTempId(proto::id::THREAD);
  db::WriteBatch batch;
  // Only the mapping is stored, while the thread itself is already under its server id. The
  // handler has to resolve the request's id before it uses it.
  batch.Put(TempIdKey(temp_id), thread_id_);
  ASSERT_TRUE(db_.db()->Write(db::WriteOptions(), &batch).ok());

  proto::handlers::SendMessage_Request request;
  request.mutable_message()->set_thread_id(temp_id);
  Changes changes(Changes::LOCAL);
  const auto response =
      Call<proto::handlers::SendMessage_Response>(proto::handlers::SEND_MESSAGE, request, &changes);
  ASSERT_TRUE(response);
  const Message message = Stored(response->message_id());
  // The message must carry the resolved id, or it would be missing from the thread's index checked
  // below.
  EXPECT_EQ(message.thread_id(), thread_id_);
  EXPECT_EQ(message.root_id(), thread_id_);
  EXPECT_THAT(ReadIndex("Message/" + thread_id_), ElementsAre(message.id()));
  EXPECT_THAT(PresenceMap(), ElementsAre(Pair(thread_id_, testing::_)));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(SendMessageTest, MessageWithoutThreadIsRefused) {
  TakeMetrics();
  proto::handlers::SendMessage_Request request;
  request.mutable_message()->set_text("lost");
  Changes changes(Changes::LOCAL);
  EXPECT_FALSE(Call<proto::handlers::SendMessage_Response>(proto::handlers::SEND_MESSAGE, request,
                                                           &changes));
  int messages = 0;
  // The setup stores no message, so a single one found here would have come from the refused call.
  db_.storage()->ReadType(
      proto::id::MESSAGE,
      [&](const leveldb::Slice&, const google::protobuf::Message&) { ++messages; });
  EXPECT_EQ(messages, 0);
  EXPECT_THAT(TakeMetrics(), IsEmpty());
  EXPECT_TRUE(changes.empty());
}

// The newest comment stands for the annotation in the thread's list; the document counts them.
TEST_F(SendMessageTest, CommentsHandTheMarkOnAndAreCounted) {
  // The id is of a section, so this message starts an annotation: it carries the last mark and
  // names the sender as creator.
  const std::string first = Send(section_annotation_);
  const Message first_message = Stored(first);
  EXPECT_EQ(first_message.annotation().id(), section_annotation_);
  EXPECT_TRUE(first_message.annotation().is_last_for_annotation());
  EXPECT_EQ(first_message.annotation().creator_user_id(), USER_ID_);
  EXPECT_EQ(AnnotationCount(), 1);
  EXPECT_THAT(Load<Document>(document_.id())->dirty(),
              ElementsAre(Document::kAnnotationMetadatasFieldNumber));

  const std::string second = Send(section_annotation_);
  const Message before = Stored(first);
  // The mark is set to false and not removed, so the change shows up as a value of its own.
  EXPECT_TRUE(before.annotation().has_is_last_for_annotation());
  EXPECT_FALSE(before.annotation().is_last_for_annotation());
  // Contains is used because the first comment is itself still unsent and has its own mark as a
  // new message.
  EXPECT_THAT(before.dirty(), Contains(Message::kAnnotationFieldNumber));
  const Message after = Stored(second);
  EXPECT_TRUE(after.annotation().is_last_for_annotation());
  EXPECT_EQ(after.annotation().creator_user_id(), USER_ID_);  // Copied from the first.
  EXPECT_EQ(AnnotationCount(), 2);
  // The thread's index lists just the comment with the last mark, so the first one left it. The
  // annotation's index keeps both, oldest first.
  EXPECT_THAT(ReadIndex("Message/" + thread_id_), ElementsAre(second));
  EXPECT_THAT(ReadIndex("Message/annotation/" + section_annotation_), ElementsAre(first, second));
  // Comments leave the chat's presence alone.
  EXPECT_THAT(PresenceMap(), IsEmpty());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(SendMessageTest, FirstReplyMarksTheAnsweredMessage) {
  const std::string answered = Send();
  // The id of a message in place of a section makes this a reply. Replies get neither the last
  // mark nor a creator.
  const std::string reply = Send(answered, /*sticker=*/true);
  EXPECT_TRUE(Stored(answered).has_replies());
  const Message first_reply = Stored(reply);
  EXPECT_EQ(first_reply.annotation().id(), answered);
  EXPECT_FALSE(first_reply.annotation().has_is_last_for_annotation());
  EXPECT_FALSE(first_reply.annotation().has_creator_user_id());
  EXPECT_TRUE(first_reply.annotation().is_feedback_sticker_response());

  // A later reply copies the earlier one's annotation, and leaves the answered message alone.
  Changes changes(Changes::LOCAL);
  const std::string later = Send(answered, false, &changes);
  EXPECT_EQ(Stored(later).annotation().id(), answered);
  // This request did not ask for the sticker flag; it comes from the earlier reply's annotation.
  EXPECT_TRUE(Stored(later).annotation().is_feedback_sticker_response());
  std::vector<std::string> written;
  for (const Message& message : changes.payload().messages()) written.push_back(message.id());
  // The answered message already has its replies mark, so writing it again would only produce a
  // needless change.
  EXPECT_THAT(written, ElementsAre(later));
  EXPECT_TRUE(test::IsConsistent(db_));
}

// Unsaved messages gather at the end of a long chat; the newest saved one lies before them.
TEST_F(SendMessageTest, NewestSavedMessageIsFoundBehindUnsavedOnes) {
  // A thread without messages gives 0, not an error.
  EXPECT_EQ(NewestMessageUsec(thread_id_), 0);
  Message saved;
  saved.set_id(ServerId(proto::id::MESSAGE, 1));
  saved.set_thread_id(thread_id_);
  saved.set_created_usec(50);
  ASSERT_TRUE(Write(saved));
  // All 40 are dated ahead of the clock and so sort after the saved one at 50. The search must go
  // back past all of them, so it cannot stop after a few entries.
  for (int i = 0; i < 40; ++i) ASSERT_NE(Send(), "");
  EXPECT_EQ(NewestMessageUsec(thread_id_), 50);
  EXPECT_EQ(NewestMessageUsec(ServerId(proto::id::THREAD, 2)), 0);
}

}  // namespace
}  // namespace syncer
