/*
 * Checks in which lists a message stands and which lists it reports as changed. The first and last
 * tests call the type's hooks directly and look into the batch or the change set, without storing
 * anything. The middle test writes messages through a store and reads the stored lists back, which
 * shows how replies and the messages they answer affect each other across writes. All messages are
 * in thread t, so the thread, reference and chain lists share that suffix.
 */
#include "syncer/core/types/message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/text_proto.h"
#include "tests/syncer/core/types/batch_entries.h"
#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Ascending;
using fixture::Descending;
using fixture::Entries;
using fixture::EntriesOf;
using fixture::IdsOf;
using fixture::KindStore;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::Pair;

constexpr char MESSAGE_ID_[] = "abcAD000001";
// The message that the annotated cases reply to. An annotation id with the letter D points at a
// message and makes a reply, while abcAC000001 points at a section and makes a comment.
constexpr char REPLIED_ID_[] = "abcAD000009";

syncer::Message MessageOf(const std::string& text, const char* id = MESSAGE_ID_) {
  syncer::Message message = ::test::Parse<syncer::Message>("thread_id: 't' " + text);
  // Set after parsing, so an id in the text would be replaced by the argument.
  message.set_id(id);
  return message;
}

TEST(MessageTest, ListedByThreadReferencesAnnotationAndReplyChain) {
  KindStore store;
  // What should happen to the chain entry of the replied-to message: no operation at all, a put,
  // or a delete.
  enum Chain { NONE, PUT, DELETED };
  const struct {
    const char* message;
    std::vector<std::string> lists;
    Chain chain;
  } cases[] = {
      {"created_usec: 10", {"Message/t"}, NONE},
      {"created_usec: 10 has_references: true", {"Message/reference/t", "Message/t"}, NONE},
      // Of a section's comments only the last stands in the thread.
      {"annotation { id: 'abcAC000001' }", {"Message/annotation/abcAC000001"}, NONE},
      {"annotation { id: 'abcAC000001' is_last_for_annotation: true }",
       {"Message/annotation/abcAC000001", "Message/t"},
       NONE},
      {"annotation { id: 'abcAC000001' is_last_for_annotation: true "
       "is_feedback_sticker_response: true }",
       {"Message/annotation/abcAC000001"},
       NONE},
      // A reply never does; the last one lists its chain.
      {"annotation { id: 'abcAD000009' is_last_for_annotation: true }",
       {"Message/annotation/abcAD000009"},
       PUT},
      {"annotation { id: 'abcAD000009' }", {"Message/annotation/abcAD000009"}, NONE},
      {"type: ADD_PEOPLE annotation { id: 'abcAD000009' is_last_for_annotation: true }",
       {"Message/annotation/abcAD000009"},
       NONE},
      {"deleted: true has_references: true annotation { id: 'abcAD000009' "
       "is_last_for_annotation: true }",
       {},
       DELETED},
  };
  for (const auto& c : cases) {
    const syncer::Message message = MessageOf(c.message);
    // Each case has its own batch, which is never applied, so the store stays empty and no case
    // sees the entries of another.
    db::WriteBatch batch;
    Changes changes(Changes::LOCAL);
    types::Message().UpdateIndexes(&batch, &store.storage(), nullptr, fixture::SELF_, message,
                                   false, &changes);
    // One batch can hold entries for two ids: the message's own lists, and the chain list, which
    // is keyed by the replied-to message. They are picked out separately here and below.
    const Entries entries = EntriesOf(batch, MESSAGE_ID_);
    EXPECT_THAT(IdsOf(entries.put), ElementsAreArray(c.lists)) << c.message;
    // Lists of messages run oldest first. A case without created_usec sorts as Ascending(0).
    for (const auto& [list, sort] : entries.put) EXPECT_EQ(sort, Ascending(message.created_usec()));

    const Entries chain = EntriesOf(batch, REPLIED_ID_);
    // A delete counts as an operation just as a put does, so PUT and DELETED both expect one. The
    // ADD_PEOPLE reply expects none even though it is marked as the last.
    EXPECT_EQ(chain.operations, c.chain == NONE ? 0u : 1u) << c.message;
    if (c.chain == PUT) {
      // The chain sorts by the time of the reply in descending form, and the PUT case sets no
      // time, hence zero.
      EXPECT_THAT(chain.put, ElementsAre(Pair("Message/reply-chain/t", Descending(0))));
    }
  }
}

TEST(MessageTest, ReplyChainsAreNewestFirstAndGoWithTheirMessage) {
  KindStore store;
  const auto reply = [](const char* id, const char* replied, std::int64_t created, bool last) {
    syncer::Message message = MessageOf("", id);
    message.set_created_usec(created);
    message.mutable_annotation()->set_id(replied);
    message.mutable_annotation()->set_is_last_for_annotation(last);
    return message;
  };
  syncer::Message first = MessageOf("created_usec: 1 has_replies: true", "abcAD000001");
  const syncer::Message second = MessageOf("created_usec: 2 has_replies: true", "abcAD000002");
  store.Write({&first, &second});
  store.Write(reply("abcAD000011", "abcAD000001", 20, true));
  store.Write(reply("abcAD000021", "abcAD000002", 25, true));
  // The list holds the replied-to messages, ordered by their last reply: 25 for message 2 comes
  // before 20 for message 1.
  EXPECT_THAT(store.List("Message/reply-chain/t"), ElementsAre("abcAD000002", "abcAD000001"));

  // A later reply takes over its chain's place.
  const syncer::Message earlier = reply("abcAD000011", "abcAD000001", 20, false);
  const syncer::Message later = reply("abcAD000012", "abcAD000001", 30, true);
  // Both replies go in one write, the old one giving up the last mark as the new one takes it. The
  // chain of message 1 moves from 20 to 30 and so passes the 25 of message 2.
  store.Write({&earlier, &later});
  EXPECT_THAT(store.List("Message/reply-chain/t"), ElementsAre("abcAD000001", "abcAD000002"));
  // The earlier reply loses only its hold on the chain. It stays in the annotation list, where 20
  // comes before 30.
  EXPECT_THAT(store.List("Message/annotation/abcAD000001"),
              ElementsAre("abcAD000011", "abcAD000012"));

  // Rewriting the replied-to message leaves its chain; deleting it takes the chain out.
  first.set_has_references(true);
  store.Write(first);
  EXPECT_THAT(store.List("Message/reply-chain/t"), ElementsAre("abcAD000001", "abcAD000002"));
  first.set_deleted(true);
  store.Write(first);
  EXPECT_THAT(store.List("Message/reply-chain/t"), ElementsAre("abcAD000002"));
  // The replies do not show up here although they have the same thread, and the deleted message 1
  // is gone from it as well.
  EXPECT_THAT(store.List("Message/t"), ElementsAre("abcAD000002"));
}

// Reporting is broader than indexing. A deleted message still reports its thread, since the list
// has to drop it, and an ADD_PEOPLE reply reports the chain although it gets no chain entry. The
// reference list is not reported even with has_references set.
TEST(MessageIndexChangesTest, ReportsThreadAnnotationAndChain) {
  const struct {
    const char* message;
    std::vector<std::pair<std::string, std::string>> lists;
  } cases[] = {
      {"deleted: true has_references: true", {{"Message/t", MESSAGE_ID_}}},
      {"annotation { id: 'abcAC000001' is_last_for_annotation: true }",
       {{"Message/t", MESSAGE_ID_}, {"Message/annotation/abcAC000001", MESSAGE_ID_}}},
      {"type: ADD_PEOPLE annotation { id: 'abcAD000009' is_last_for_annotation: true }",
       {{"Message/t", MESSAGE_ID_},
        {"Message/annotation/abcAD000009", MESSAGE_ID_},
        {"Message/reply-chain/t", REPLIED_ID_}}},
  };
  const char* const all_lists[] = {"Message/t", "Message/reference/t",
                                   "Message/annotation/abcAC000001",
                                   "Message/annotation/abcAD000009", "Message/reply-chain/t"};
  for (const auto& c : cases) {
    Changes changes(Changes::LOCAL);
    types::Message().AddIndexChanges(MessageOf(c.message), &changes);
    std::vector<std::pair<std::string, std::string>> reported;
    // The lists are asked for in a fixed order, so the expected pairs follow all_lists and not the
    // order of reporting. A list missing from that array would go unnoticed.
    for (const char* list : all_lists) {
      for (const std::string& id : changes.IndexIds(list)) reported.emplace_back(list, id);
    }
    EXPECT_THAT(reported, ElementsAreArray(c.lists)) << c.message;
  }
}

}  // namespace
}  // namespace syncer::types
