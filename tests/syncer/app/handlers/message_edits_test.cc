/*
 * Checks the handlers that change a message already in the store: liking, editing and deleting it.
 * Each test calls a handler and then reads the objects back, because the effects reach past the
 * response to dirty marks, metrics and, for comments, the neighbouring message and the document's
 * count. A last test, on the plain fixture, asks who is messaging in a thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Stores one message by another user. Tests that need variants change message_ and write it again.
class MessageEditsTest : public HandlersTest {
 protected:
  MessageEditsTest() {
    message_.set_id(ServerId(proto::id::MESSAGE, 1));
    message_.set_thread_id(ServerId(proto::id::THREAD, 1));
    message_.set_author_id("abcAE000002");
    EXPECT_TRUE(Write(message_));
  }

  // The call's result and the message as stored after it, empty when none is.
  std::pair<bool, Message> Like(std::optional<bool> liked, std::optional<std::string> emoji) {
    proto::handlers::ToggleMessageLike_Request request;
    request.set_message_id(message_.id());
    // An unset liked asks for a toggle, and an unset emoji name means the default emoji. Both
    // differ from passing a value, so the fields are set only when given.
    if (liked) request.set_liked(*liked);
    if (emoji) request.set_emoji_name(*emoji);
    Changes changes(Changes::LOCAL);
    const bool done = Call<proto::handlers::ToggleMessageLike_Response>(
                          proto::handlers::TOGGLE_MESSAGE_LIKE, request, &changes)
                          .has_value();
    return {done, Load<Message>(message_.id()).value_or(Message())};
  }

  Message message_;
};

TEST_F(MessageEditsTest, LikeTogglesPerEmoji) {
  // Drops what the setup may have recorded, so that the later check sees only the metric of the
  // like.
  TakeMetrics();
  auto [done, message] = Like({}, {});
  ASSERT_TRUE(done);
  ASSERT_EQ(message.like_bundle().likes_size(), 1);
  // A fresh like leaves the liked field unset. The field is first written when the like is taken
  // back.
  EXPECT_FALSE(message.like_bundle().likes(0).has_liked());
  // Named, although it is the default.
  EXPECT_TRUE(message.like_bundle().likes(0).has_emoji_name());
  EXPECT_EQ(message.like_bundle().likes(0).updated_usec(), test::ManualClock::START_USEC_);
  EXPECT_THAT(message.dirty(), ElementsAre(21));
  EXPECT_THAT(TakeMetrics(), ElementsAre(testing::Pair("client_like_message",
                                                       std::map<std::string, std::string>{
                                                           {"author_id", "abcAE000002"},
                                                           {"message_id", message_.id()},
                                                           {"message_type", "message"},
                                                           {"thread_id", message_.thread_id()}})));

  // Unliked: still written, without a metric, and the default name is left unset.
  std::tie(done, message) = Like({}, {});
  ASSERT_TRUE(done);
  // Taking the like back keeps its entry and sets liked to false, so the list does not shrink.
  ASSERT_EQ(message.like_bundle().likes_size(), 1);
  EXPECT_TRUE(message.like_bundle().likes(0).has_liked());
  EXPECT_FALSE(message.like_bundle().likes(0).liked());
  EXPECT_FALSE(message.like_bundle().likes(0).has_emoji_name());
  // Marks are added per change and not merged: two toggles leave the same number twice.
  EXPECT_THAT(message.dirty(), ElementsAre(21, 21));
  EXPECT_THAT(TakeMetrics(), IsEmpty());

  // The unnamed like is the user's "thumbsup"; "heart" is another.
  std::tie(done, message) = Like(true, "thumbsup");
  // The request names "thumbsup" while the stored entry has no name. Both mean the same like, so
  // entry 0 is switched on again and no second entry appears.
  EXPECT_TRUE(message.like_bundle().likes(0).liked());
  EXPECT_EQ(message.like_bundle().likes(0).emoji_name(), "thumbsup");
  std::tie(done, message) = Like({}, "heart");
  ASSERT_EQ(message.like_bundle().likes_size(), 2);
  EXPECT_EQ(message.like_bundle().likes(1).emoji_name(), "heart");
  EXPECT_EQ(message.like_bundle().likes(1).user_id(), USER_ID_);
  EXPECT_TRUE(test::IsConsistent(db_));
}

// The call still succeeds, but it must not leave an empty like bundle, a dirty mark or a metric
// behind.
TEST_F(MessageEditsTest, UnlikingWhatWasNeverLikedChangesNothing) {
  TakeMetrics();
  const auto [done, message] = Like(false, "heart");
  EXPECT_TRUE(done);
  EXPECT_FALSE(message.has_like_bundle());
  EXPECT_THAT(message.dirty(), IsEmpty());
  EXPECT_THAT(TakeMetrics(), IsEmpty());
}

TEST_F(MessageEditsTest, OnlyChatMessagesAndEditsCanBeLiked) {
  const struct {
    proto::threads::MessageEnum::Type type;
    bool likeable;
  } cases[] = {
      {proto::threads::MessageEnum::MESSAGE, true},
      {proto::threads::MessageEnum::EDIT_DOCUMENT, true},
      {proto::threads::MessageEnum::ADD_PEOPLE, false},
  };
  for (const auto& c : cases) {
    // The same message is rewritten with the next type on each pass, so type is the only thing
    // that differs between the cases.
    message_.set_type(c.type);
    ASSERT_TRUE(Write(message_));
    EXPECT_EQ(Like(true, {}).first, c.likeable) << c.type;
  }
  // Only the local copy gets the new id. No message is stored under it, so the like fails.
  message_.set_id(ServerId(proto::id::MESSAGE, 2));
  EXPECT_FALSE(Like(true, {}).first);
}

// Sets up an annotation with two comments, the later one carrying the last mark, and a document
// that counts 2. Editing the first comment must leave the mark and the count alone, while deleting
// the last one must change both.
TEST_F(MessageEditsTest, EditedCommentKeepsItsAnnotation) {
  Document document;
  document.set_id(ServerId(proto::id::DOCUMENT, 1));
  document.set_thread_id(message_.thread_id());
  auto* metadata = document.mutable_annotation_metadatas()->add_metadatas();
  metadata->set_annotation_id(ServerId(proto::id::SECTION, 1));
  metadata->set_message_count(2);
  Thread thread;
  thread.set_id(message_.thread_id());
  thread.set_document_id(document.id());
  // The creation times 1 and 2 fix which comment is the later one.
  Message first = message_;
  first.mutable_annotation()->set_id(ServerId(proto::id::SECTION, 1));
  first.set_created_usec(1);
  Message last = first;
  last.set_id(ServerId(proto::id::MESSAGE, 2));
  last.set_created_usec(2);
  last.mutable_annotation()->set_is_last_for_annotation(true);
  ASSERT_TRUE(Write({&document, &thread, &first, &last}));

  proto::handlers::UpdateMessage_Request request;
  request.set_message_id(first.id());
  // The request carries the text but no annotation, so the handler must keep the stored annotation
  // and not take over the request's message whole.
  request.mutable_message()->set_text("edited");
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(Call<proto::handlers::UpdateMessage_Response>(proto::handlers::UPDATE_MESSAGE,
                                                            request, &changes));
  // An edit writes the message alone, neither the document nor the other comment.
  EXPECT_EQ(changes.ids(), std::set<std::string>{first.id()});
  const Message edited = *Load<Message>(first.id());
  EXPECT_EQ(edited.text(), "edited");
  // Mentions are set by the edit even though the request named none.
  EXPECT_TRUE(edited.has_mentions());
  EXPECT_THAT(edited.dirty(), ElementsAre(48));
  EXPECT_FALSE(edited.annotation().is_last_for_annotation());
  EXPECT_TRUE(Load<Message>(last.id())->annotation().is_last_for_annotation());
  EXPECT_EQ(Load<Document>(document.id())->annotation_metadatas().metadatas(0).message_count(), 2);

  // Deleting the last comment hands its mark to the first, and counts one.
  proto::handlers::DeleteMessage_Request deletion;
  deletion.set_message_id(last.id());
  ASSERT_TRUE(Call<proto::handlers::DeleteMessage_Response>(proto::handlers::DELETE_MESSAGE,
                                                            deletion, &changes));
  const Message deleted = *Load<Message>(last.id());
  // The message stays stored with a deleted mark, so the deletion can still be sent.
  EXPECT_TRUE(deleted.deleted());
  EXPECT_THAT(deleted.dirty(), ElementsAre(3));
  EXPECT_TRUE(Load<Message>(first.id())->annotation().is_last_for_annotation());
  // The count goes from 2 to 1, so deletion has to write the document and the first comment along
  // with the deleted message.
  EXPECT_EQ(Load<Document>(document.id())->annotation_metadatas().metadatas(0).message_count(), 1);
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(MessageEditsTest, EditAndDeletionDoNotFollowReplacedIds) {
  // The id is newly made and nothing is stored under it, so there is no message to edit.
  const std::string temp_id = ID::NewTempId(proto::id::MESSAGE);
  Changes changes(Changes::LOCAL);
  proto::handlers::UpdateMessage_Request update;
  update.set_message_id(temp_id);
  EXPECT_FALSE(Call<proto::handlers::UpdateMessage_Response>(proto::handlers::UPDATE_MESSAGE,
                                                             update, &changes));
  proto::handlers::DeleteMessage_Request deletion;
  // A thread's id is of the wrong kind for a message, and the deletion fails.
  deletion.set_message_id(ServerId(proto::id::THREAD, 1));
  EXPECT_FALSE(Call<proto::handlers::DeleteMessage_Response>(proto::handlers::DELETE_MESSAGE,
                                                             deletion, &changes));
}

// No thread is written here, yet the call succeeds with an empty list and does not fail.
TEST_F(HandlersTest, NobodyIsMessagingInAQuietThread) {
  proto::handlers::GetMessagingUsers_Request request;
  request.set_thread_id(ServerId(proto::id::THREAD, 1));
  Changes changes(Changes::LOCAL);
  const auto response = Call<proto::handlers::GetMessagingUsers_Response>(
      proto::handlers::GET_MESSAGING_USERS, request, &changes);
  ASSERT_TRUE(response);
  EXPECT_THAT(response->messaging_users(), IsEmpty());
}

}  // namespace
}  // namespace syncer
