/*
 * Checks what the thread handler derives from a thread: its list entries, the lists it reports as
 * changed, its unread state, the count of unread chats and its checksum records. UpdateIndexes,
 * UpdateIdReferences and UpdateChecksum only fill a batch, so a test either inspects that batch or
 * applies it to the KindStore before reading lists. AddIndexChanges writes nothing to storage and
 * is checked through Changes alone. The unread chat count lives in the store's local indexes and
 * carries over from one call to the next.
 */
#include "syncer/core/types/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "syncer/core/model/keys.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/types/batch_entries.h"
#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Entries;
using fixture::EntriesOf;
using fixture::IdsOf;
using fixture::KindStore;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

constexpr char THREAD_ID_[] = "abcAA000001";

// The id is set after parsing, so it overrides one given in the text.
syncer::Thread ThreadOf(const std::string& text, const char* id = THREAD_ID_) {
  syncer::Thread thread = ::test::Parse<syncer::Thread>(text);
  thread.set_id(id);
  return thread;
}

TEST(ThreadTest, ListsFollowTheThreadsFields) {
  KindStore store;
  // The cases show which fields outrank others. HIDDEN takes a channel out of Thread/all and
  // Thread/channel/all but leaves it in the affinity and workgroup lists. Switching show_in_inbox
  // off drops Thread/all and keeps the workgroup list. Deletion drops everything here except
  // Thread/shared.
  const struct {
    const char* thread;
    std::vector<std::string> lists;
    int entities;  // Workgroup entities that are written at all.
  } cases[] = {
      {"inbox_position: 5 thread_class: DOCUMENT author_id: 'abcAE000000' starred: true "
       "personal: true teams_visible: true",
       {"Thread/all", "Thread/created", "Thread/private", "Thread/starred", "Thread/teams/all"},
       0},
      // Only the signed-in user's documents count as created.
      {"inbox_position: 5 thread_class: TWO_PERSON_CHAT author_id: 'abcAE000000' "
       "unread_count: 2",
       {"Thread/all", "Thread/messages/all", "Thread/messages/unread", "Thread/unread"},
       0},
      {"inbox_position: 5 author_id: 'abcAE000002'", {"Thread/all"}, 0},
      {"inbox_position: 5 thread_class: CHANNEL is_chat_channel: true affinity: 0.5 "
       "workgroup_entities { workgroup_id: 'w' self_is_member: true }",
       {"Thread/all", "Thread/channel/affinity", "Thread/channel/all", "Thread/channel/workgroup/w",
        "Thread/workgroup/w"},
       1},
      // Out of the inbox, but still in its workgroup and shared lists.
      {"workgroup_inbox_position: 3 shared_with_me: true "
       "workgroup_entities { workgroup_id: 'w' self_is_member: true }",
       {"Thread/shared", "Thread/workgroup/w"},
       1},
      {"inbox_position: 5 notification_level: HIDDEN is_chat_channel: true "
       "workgroup_entities { workgroup_id: 'w' self_is_member: true }",
       {"Thread/channel/affinity", "Thread/channel/workgroup/w", "Thread/workgroup/w"},
       1},
      {"inbox_position: 5 notification_settings { show_in_inbox: false } "
       "workgroup_entities { workgroup_id: 'w' allows_guests: true }",
       {"Thread/workgroup/w"},
       1},
      {"inbox_position: 5 notification_settings { show_in_inbox: true }", {"Thread/all"}, 0},
      {"inbox_position: 5 deleted: true shared_with_me: true is_chat_channel: true "
       "workgroup_entities { workgroup_id: 'w' self_is_member: true }",
       {"Thread/shared"},
       1},
      // A guest sees a workgroup's list only where the workgroup lets guests in; an entity that
      // is neither leaves its lists alone.
      {"inbox_position: 5 is_guest: true workgroup_entities { workgroup_id: 'a' self_is_member: "
       "true } workgroup_entities { workgroup_id: 'b' allows_guests: true } "
       "workgroup_entities { workgroup_id: 'c' }",
       {"Thread/workgroup/b"},
       2},
      // Unread by its record, but its own write leaves the chat list by its unread count.
      {"inbox_position: 5 thread_class: GROUP_CHAT seen_message_sequence: 5 "
       "inbox_record { max_visible_message_sequence: 9 }",
       {"Thread/all", "Thread/messages/all", "Thread/unread"},
       0},
  };
  for (const auto& c : cases) {
    // The batch is never applied, so no case sees entries of the one before.
    db::WriteBatch batch;
    Changes changes(Changes::LOCAL);
    types::Thread().UpdateIndexes(&batch, &store.storage(), nullptr, fixture::SELF_,
                                  ThreadOf(c.thread), false, &changes);
    const Entries entries = EntriesOf(batch, THREAD_ID_);
    // The comparison minds the order, so a new case must name its lists sorted, as the others do.
    EXPECT_THAT(IdsOf(entries.put), ElementsAreArray(c.lists)) << c.thread;
    // A thread touches the same twelve entries whatever its fields, plus two for each workgroup
    // entity that counts: its workgroup list and its channel list. The guest case has two such
    // entities, which makes 12 + 4 = 16 operations, though just one of them puts an entry. The
    // others clear what an earlier state of the thread may have left.
    EXPECT_EQ(entries.operations, 12u + 2 * c.entities) << c.thread;

    db::WriteBatch removal;
    // With the removal flag set, the same thread yields the same number of operations but no put,
    // so every entry it could have is cleared.
    types::Thread().UpdateIndexes(&removal, &store.storage(), nullptr, fixture::SELF_,
                                  ThreadOf(c.thread), true, &changes);
    const Entries removed = EntriesOf(removal, THREAD_ID_);
    EXPECT_THAT(removed.put, IsEmpty()) << c.thread;
    EXPECT_EQ(removed.operations, 12u + 2 * c.entities) << c.thread;
  }
}

TEST(ThreadTest, ListsAreNewestFirst) {
  KindStore store;
  // Positions, creation times and affinities each give another order, so a list sorted by the
  // wrong field would fail. The last thread has no author and therefore stays out of
  // Thread/created.
  const syncer::Thread threads[] = {
      ThreadOf("inbox_position: 1 created_usec: 30 affinity: 1 is_chat_channel: true "
               "author_id: 'abcAE000000'",
               "abcAA000001"),
      ThreadOf("inbox_position: 3 created_usec: 10 affinity: -1 is_chat_channel: true "
               "author_id: 'abcAE000000'",
               "abcAA000002"),
      ThreadOf("inbox_position: 2 created_usec: 20 affinity: 1 is_chat_channel: true "
               "author_id: 'abcAE000000'",
               "abcAA000003"),
      ThreadOf("inbox_position: -4 affinity: 0 is_chat_channel: true", "abcAA000004"),
  };
  db::WriteBatch batch;
  Changes changes(Changes::LOCAL);
  for (const syncer::Thread& thread : threads) {
    types::Thread().UpdateIndexes(&batch, &store.storage(), nullptr, fixture::SELF_, thread, false,
                                  &changes);
  }
  // Lists are read from the database, so the batch has to be applied first.
  store.Apply(batch);

  // A negative position counts as a very large one.
  EXPECT_THAT(store.List("Thread/all"),
              ElementsAre("abcAA000004", "abcAA000002", "abcAA000003", "abcAA000001"));
  EXPECT_THAT(store.List("Thread/created"),
              ElementsAre("abcAA000001", "abcAA000003", "abcAA000002"));
  // Equal affinities go by id; a negative one comes last.
  EXPECT_THAT(store.List("Thread/channel/affinity"),
              ElementsAre("abcAA000001", "abcAA000003", "abcAA000004", "abcAA000002"));

  // A descending value is stored as the inverted bits of the number, high byte first: 1 becomes
  // seven ff bytes and fe, and 2 would end in fd and sort before it. Plain byte order thus gives
  // the newest first. Read as unsigned, -4 inverts to 3, which explains its place at the top.
  std::string key;
  EncodeIndexValue(&key, true, 1);
  EXPECT_EQ(key, std::string("\xff\xff\xff\xff\xff\xff\xff\xfe", 8));
  std::string value;
  // The id follows the value in the key, so two threads with an equal value keep separate entries,
  // ordered by id.
  EXPECT_TRUE(store.db()->Get({}, "index/Thread/all/" + key + "#abcAA000001", &value).ok());
  EXPECT_EQ(value, "abcAA000001");
}

// Where the thread carries sequences, they decide and the unread count is ignored: 9 seen of 9 is
// read despite a count of 4. A member who has seen 9 makes a thread at 5 of 9 read, while one who
// has seen 3 leaves it unread. Without sequences the count decides, and even a member at 99 does
// not clear a count of 3.
TEST(ThreadUnreadTest, MemberMayHaveReadFurtherThanTheThreadSays) {
  const struct {
    const char* thread;
    const char* member;
    bool unread;
  } cases[] = {
      {"unread_count: 0", "id: 'm' seen_message_sequence: 0", false},
      {"unread_count: 3", "id: 'm' seen_message_sequence: 99", true},
      {"seen_message_sequence: 5 inbox_record { max_visible_message_sequence: 9 }",
       "id: 'm' seen_message_sequence: 9", false},
      {"seen_message_sequence: 5 inbox_record { max_visible_message_sequence: 9 }", "", true},
      {"seen_message_sequence: 5 inbox_record { max_visible_message_sequence: 9 }",
       "seen_message_sequence: 9", true},  // Without an id, nobody's.
      {"seen_message_sequence: 5 inbox_record { max_visible_message_sequence: 9 }",
       "id: 'm' seen_message_sequence: 3", true},
      {"seen_message_sequence: 9 unread_count: 4 inbox_record { max_visible_message_sequence: 9 }",
       "", false},
      {"seen_message_sequence: -1 inbox_record { max_visible_message_sequence: 0 }", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(types::IsThreadUnread(::test::Parse<syncer::Thread>(c.thread),
                                    ::test::Parse<syncer::ThreadMember>(c.member)),
              c.unread)
        << c.thread << " / " << c.member;
  }
}

TEST(ThreadIndexChangesTest, ReportsTheListsOfTheThread) {
  // The loop below collects reported lists in this order, so the expected lists of each case must
  // follow it as well.
  const char* const all_lists[] = {
      "Thread/all",
      "Thread/unread",
      "Thread/private",
      "Thread/channel/all",
      "Thread/messages/all",
      "Thread/messages/unread",
      "Thread/channel/affinity",
      "Thread/shared",
      "Thread/teams/all",
      "Thread/starred",
      "Thread/created",
      "Thread/workgroup/w",
      "Thread/channel/workgroup/w",
      "Thread/workgroup/g",
      "Thread/channel/workgroup/g",
  };
  // Reporting goes by other conditions than the entries do. Thread/all is reported without an
  // inbox position, while starred and created are not reported at all. The CHANNEL class reports
  // the affinity list and is_chat_channel reports Thread/channel/all. A workgroup that merely
  // allows guests is not reported for this thread, which is not marked as a guest's.
  const struct {
    const char* thread;
    std::vector<std::string> lists;
  } cases[] = {
      {"starred: true author_id: 'abcAE000000'", {"Thread/all"}},
      {"thread_class: CHANNEL personal: true shared_with_me: true teams_visible: true",
       {"Thread/all", "Thread/private", "Thread/channel/affinity", "Thread/shared",
        "Thread/teams/all"}},
      {"thread_class: GROUP_CHAT unread_count: 1",
       {"Thread/all", "Thread/unread", "Thread/messages/all", "Thread/messages/unread"}},
      {"is_chat_channel: true workgroup_entities { workgroup_id: 'w' self_is_member: true } "
       "workgroup_entities { workgroup_id: 'g' allows_guests: true }",
       {"Thread/all", "Thread/channel/all", "Thread/workgroup/w", "Thread/channel/workgroup/w"}},
  };
  for (const auto& c : cases) {
    Changes changes(Changes::LOCAL);
    types::Thread().AddIndexChanges(ThreadOf(c.thread), &changes);
    std::vector<std::string> reported;
    for (const char* list : all_lists) {
      if (changes.IndexIds(list).contains(THREAD_ID_)) reported.push_back(list);
    }
    EXPECT_THAT(reported, ElementsAreArray(c.lists)) << c.thread;
  }
}

TEST(ThreadTest, ServerIdTakesOverTheThreadsMessages) {
  KindStore store;
  // The message is a local one, with a temporary id and a dirty mark, and it hangs on the thread's
  // temporary id.
  syncer::Message message;
  message.set_id("temp:D1");
  message.set_thread_id("temp:A1");
  message.set_created_usec(10);
  message.add_dirty(1);
  store.Write(message);
  ASSERT_THAT(store.List("Message/temp:A1"), ElementsAre("temp:D1"));

  db::WriteBatch batch;
  Changes changes(Changes::LOCAL);
  types::Thread().UpdateIdReferences(&batch, &store.storage(), ThreadOf(""), "temp:A1", THREAD_ID_,
                                     &changes);
  store.Apply(batch);
  // Two things have to move together: the list entry, which goes under the thread's new id, and
  // the thread_id inside the stored message. The message keeps its own temporary id throughout.
  EXPECT_THAT(store.List("Message/temp:A1"), IsEmpty());
  EXPECT_THAT(store.List("Message/abcAA000001"), ElementsAre("temp:D1"));
  EXPECT_EQ(store.storage().Load<syncer::Message>("temp:D1")->thread_id(), THREAD_ID_);
}

TEST(ThreadTest, UnreadChatCountChangeIsReported) {
  KindStore store;
  const syncer::Thread chat =
      ThreadOf("inbox_position: 1 thread_class: GROUP_CHAT unread_count: 1");
  // Changes is new in each round, but the local indexes are kept. The first round takes the unread
  // chats from 0 to 1 and reports it; the second finds the chat already counted and reports
  // nothing.
  for (bool reported : {true, false}) {
    Changes changes(Changes::LOCAL);
    types::Thread().UpdateLocalIndexes(chat, &store.storage(), &store.indexes(), &changes);
    EXPECT_EQ(changes.unseen_signals_count_changed(), reported);
  }
  EXPECT_EQ(store.indexes().UnreadChatsCount(), 1);

  // The payload holds the same thread without an unread count, so initializing from it brings the
  // count back to 0.
  Payload payload;
  *payload.add_threads() = ThreadOf("inbox_position: 1 thread_class: GROUP_CHAT");
  types::Thread().InitializeLocalIndexesFromPayload(&store.storage(), &store.indexes(), payload);
  EXPECT_EQ(store.indexes().UnreadChatsCount(), 0);
}

TEST(ThreadTest, ServiceCanMarkTheThreadAsChecksummed) {
  KindStore store;
  // The order matters: the checksum state is shared by both rounds, so the unforced one must run
  // before the forced one marks the thread.
  for (bool forced : {false, true}) {
    syncer::Thread thread = ThreadOf("sequence: 3 part_checksum: 7");
    thread.set_force_root_id_has_checksummed(forced);
    db::WriteBatch batch;
    types::Thread().UpdateChecksum(&batch, thread, &store.checksum());
    // The safe key is written only when the service forces it, and IsRootIdChecksummed agrees. The
    // object's own checksum is written in both rounds.
    EXPECT_EQ(batch.Find(ChecksumSafeKey(THREAD_ID_), nullptr),
              forced ? db::WriteBatch::Entry::PUT : db::WriteBatch::Entry::UNTOUCHED);
    EXPECT_EQ(batch.Find(ChecksumObjectKey(THREAD_ID_), nullptr), db::WriteBatch::Entry::PUT);
    EXPECT_EQ(store.checksum().IsRootIdChecksummed(THREAD_ID_), forced);
  }
}

}  // namespace
}  // namespace syncer::types
