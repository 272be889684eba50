#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// Comments and replies are made as the editor makes them, then deleted or edited as the handlers
// that do so will: the message written first, then handed to RemoveMessageFromAnnotation.
class RemoveFromAnnotationTest : public HandlersTest {
 protected:
  RemoveFromAnnotationTest() {
    Document document;
    document.set_id(document_id_);
    document.set_thread_id(thread_id_);
    Thread thread;
    thread.set_id(thread_id_);
    thread.set_document_id(document_id_);
    EXPECT_TRUE(Write({&document, &thread}));
  }

  std::string Send(const std::string& annotation_id) {
    proto::handlers::SendMessage_Request request;
    request.mutable_message()->set_thread_id(thread_id_);
    request.set_annotation_id(annotation_id);
    Changes changes(Changes::LOCAL);
    const auto response = Call<proto::handlers::SendMessage_Response>(proto::handlers::SEND_MESSAGE,
                                                                      request, &changes);
    clock_.Advance(std::chrono::microseconds(10));
    return response ? response->message_id() : "";
  }

  // Deletes the message, or with `edit` changes its text, and lets the annotation follow.
  bool Remove(const std::string& id, bool edit = false) {
    Message message = *Load<Message>(id);
    if (edit) {
      message.set_text("edited");
    } else {
      message.set_deleted(true);
      message.add_dirty(Message::kDeletedFieldNumber);
    }
    Changes changes(Changes::LOCAL);
    return db_.storage()->Write(message, &changes) &&
           handlers_->RemoveMessageFromAnnotation(message, &changes);
  }

  int Count() {
    const std::optional<Document> document = Load<Document>(document_id_);
    const auto& metadatas = document->annotation_metadatas().metadatas();
    return metadatas.empty() ? -1 : metadatas[0].message_count();
  }
  bool Marked(const std::string& id) {
    return Load<Message>(id)->annotation().is_last_for_annotation();
  }

  const std::string thread_id_ = ServerId(proto::id::THREAD, 1);
  const std::string document_id_ = ServerId(proto::id::DOCUMENT, 1);
  const std::string annotation_ = ServerId(proto::id::SECTION, 3);
};

TEST_F(RemoveFromAnnotationTest, RemainingCommentsTakeOverMarkAndCount) {
  const std::string first = Send(annotation_);
  const std::string second = Send(annotation_);
  const std::string third = Send(annotation_);
  ASSERT_EQ(Count(), 3);

  // The newest goes: the one before it stands for the annotation.
  ASSERT_TRUE(Remove(third));
  EXPECT_TRUE(Marked(second));
  EXPECT_THAT(Load<Message>(second)->dirty(), Contains(Message::kAnnotationFieldNumber));
  EXPECT_EQ(Count(), 2);
  EXPECT_THAT(ReadIndex("Message/" + thread_id_), ElementsAre(second));

  // An older one goes: the mark stays where it is.
  ASSERT_TRUE(Remove(first));
  EXPECT_TRUE(Marked(second));
  EXPECT_EQ(Count(), 1);

  // The last one goes: nothing is left to count.
  ASSERT_TRUE(Remove(second));
  EXPECT_EQ(Count(), 0);
  EXPECT_THAT(ReadIndex("Message/" + thread_id_), IsEmpty());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(RemoveFromAnnotationTest, EditedCommentKeepsItsPlace) {
  const std::string first = Send(annotation_);
  const std::string second = Send(annotation_);
  ASSERT_TRUE(Remove(second, /*edit=*/true));
  EXPECT_TRUE(Marked(second));
  EXPECT_FALSE(Marked(first));
  EXPECT_EQ(Count(), 2);
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(RemoveFromAnnotationTest, AnsweredMessageLosesItsFlagWithItsLastReply) {
  const std::string answered = Send("");
  const std::string first = Send(answered);
  const std::string second = Send(answered);
  ASSERT_TRUE(Load<Message>(answered)->has_replies());

  ASSERT_TRUE(Remove(second));
  EXPECT_TRUE(Load<Message>(answered)->has_replies());
  ASSERT_TRUE(Remove(first));
  EXPECT_FALSE(Load<Message>(answered)->has_replies());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(RemoveFromAnnotationTest, CountIsSetOnlyWhereTheDocumentKeepsOne) {
  Thread thread;
  thread.set_id(thread_id_);
  Message message;
  message.mutable_annotation()->set_id(annotation_);
  Document document;
  // No document: nothing to change.
  EXPECT_FALSE(handlers_->UpdateAnnotationMessageCount(thread, message, 4, +1, &document));
  thread.set_document_id(document_id_);
  // No entry, and not an addition: nothing to change.
  EXPECT_FALSE(handlers_->UpdateAnnotationMessageCount(thread, message, 4, -1, &document));
  ASSERT_TRUE(handlers_->UpdateAnnotationMessageCount(thread, message, 4, +1, &document));
  ASSERT_EQ(document.annotation_metadatas().metadatas_size(), 1);
  EXPECT_EQ(document.annotation_metadatas().metadatas(0).message_count(), 1);
  ASSERT_TRUE(Write(document));
  ASSERT_TRUE(handlers_->UpdateAnnotationMessageCount(thread, message, 4, -1, &document));
  EXPECT_EQ(document.annotation_metadatas().metadatas(0).message_count(), 3);
}

}  // namespace
}  // namespace syncer
