/*
 * Checks which members and invitations a thread's lists hold, and how the signed-in user's own
 * member changes whether the thread counts as unread. The first test fills a bare batch with
 * UpdateIndexes and inspects its entries, while the later ones write objects through a KindStore
 * and read the stored lists back. The helpers tie the objects together: every member made by
 * Member belongs to THREAD_ID_, and the thread from UnreadThread names OWN_MEMBER_ID_ as its
 * member.
 */
#include "syncer/core/types/thread_member.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/text_proto.h"
#include "tests/syncer/core/types/batch_entries.h"
#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Descending;
using fixture::Entries;
using fixture::EntriesOf;
using fixture::KindStore;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

constexpr char THREAD_ID_[] = "abcAA000001";
constexpr char OWN_MEMBER_ID_[] = "abcAF000001";
constexpr char OTHER_MEMBER_ID_[] = "abcAF000002";

template <typename T>
T ObjectOf(const std::string& text, const char* id) {
  T object = ::test::Parse<T>(text);
  object.set_id(id);
  return object;
}

// Unread by the thread's own read position: it has seen 5 of 9.
syncer::Thread UnreadThread(std::int64_t inbox_position) {
  syncer::Thread thread = ObjectOf<syncer::Thread>(
      "thread_class: GROUP_CHAT seen_message_sequence: 5 "
      "inbox_record { max_visible_message_sequence: 9 }",
      THREAD_ID_);
  // This link decides whose reading counts. Without it the tests below could not tell the user's
  // own member from another one in the same thread.
  thread.set_member_id(OWN_MEMBER_ID_);
  thread.set_inbox_position(inbox_position);
  return thread;
}

syncer::ThreadMember Member(const char* id, std::int64_t seen) {
  syncer::ThreadMember member = ObjectOf<syncer::ThreadMember>("", id);
  member.set_thread_id(THREAD_ID_);
  member.set_seen_message_sequence(seen);
  return member;
}

// Reads the sort value along with each id, so that an entry left at an old position can be told
// from the one at the new position.
std::vector<std::pair<std::string, std::string>> WithSortValues(const KindStore& store,
                                                                const std::string& list) {
  std::vector<std::pair<std::string, std::string>> entries;
  Index(store.db()).ReadWithSortValues(list, &entries);
  return entries;
}

TEST(ThreadMemberTest, MembersAndInvitationsAreListedUntilTheyLeave) {
  KindStore store;
  const struct {
    const char* member;
    bool listed;
  } members[] = {
      {"thread_id: 'abcAA000009' level: PARTICIPANT", true},
      {"thread_id: 'abcAA000009'", true},
      {"thread_id: 'abcAA000009' level: REMOVED", false},
      {"thread_id: 'abcAA000009' disabled: true", false},
      {"thread_id: 'abcAA000009' deleted: true", false},
  };
  for (const auto& c : members) {
    db::WriteBatch batch;
    Changes changes(Changes::LOCAL);
    types::ThreadMember().UpdateIndexes(&batch, &store.storage(), nullptr, fixture::SELF_,
                                        ObjectOf<syncer::ThreadMember>(c.member, OWN_MEMBER_ID_),
                                        false, &changes);
    const Entries entries = EntriesOf(batch, OWN_MEMBER_ID_, sizeof OWN_MEMBER_ID_ - 1);
    // One operation is expected for an unlisted member too: with nothing put, it can only clear
    // the entry, so an earlier listing does not survive.
    EXPECT_EQ(entries.operations, 1u) << c.member;
    if (c.listed) {
      EXPECT_THAT(entries.put, ElementsAre(Pair("ThreadMember/abcAA000009", OWN_MEMBER_ID_)))
          << c.member;
    } else {
      EXPECT_THAT(entries.put, IsEmpty()) << c.member;
    }
  }

  const struct {
    const char* invitation;
    bool listed;
  } invitations[] = {
      {"thread_id: 'abcAA000009'", true},
      {"thread_id: 'abcAA000009' level: JOINED", false},
      {"thread_id: 'abcAA000009' level: REMOVED", false},
      {"thread_id: 'abcAA000009' deleted: true", false},
  };
  for (const auto& c : invitations) {
    db::WriteBatch batch;
    Changes changes(Changes::LOCAL);
    types::InvitedThreadMember().UpdateIndexes(
        &batch, &store.storage(), nullptr, fixture::SELF_,
        ObjectOf<syncer::InvitedThreadMember>(c.invitation, "abcAW000001"), false, &changes);
    const Entries entries = EntriesOf(batch, "abcAW000001", 11);
    EXPECT_EQ(entries.operations, 1u) << c.invitation;
    // An invitation leaves the list at JOINED as well as at REMOVED, whereas a member with a level
    // stays until REMOVED.
    EXPECT_EQ(entries.put.contains("InvitedThreadMember/abcAA000009"), c.listed) << c.invitation;
  }

  // Reporting does not ask whether the object is listed: the JOINED invitation has no entry, yet
  // its list is reported as changed, so a departure is noticed too.
  Changes changes(Changes::LOCAL);
  types::ThreadMember().AddIndexChanges(Member(OWN_MEMBER_ID_, 0), &changes);
  types::InvitedThreadMember().AddIndexChanges(
      ObjectOf<syncer::InvitedThreadMember>("thread_id: 't' level: JOINED", "abcAW000001"),
      &changes);
  EXPECT_THAT(changes.IndexIds("ThreadMember/abcAA000001"), ElementsAre(OWN_MEMBER_ID_));
  EXPECT_THAT(changes.IndexIds("InvitedThreadMember/t"), ElementsAre("abcAW000001"));
}

TEST(ThreadMemberTest, OnlyTheUsersOwnMemberDecidesWhetherTheThreadIsUnread) {
  KindStore store;
  store.Write(UnreadThread(1));
  ASSERT_THAT(store.List("Thread/unread"), ElementsAre(THREAD_ID_));

  // Someone else has read it all: still unread here.
  store.Write(Member(OTHER_MEMBER_ID_, 9));
  EXPECT_THAT(store.List("Thread/unread"), ElementsAre(THREAD_ID_));

  // The stored thread still says 5 of 9. The member's 9 reaches the last visible message, so
  // writing the member alone clears the thread's entries.
  store.Write(Member(OWN_MEMBER_ID_, 9));
  EXPECT_THAT(store.List("Thread/unread"), IsEmpty());
  EXPECT_THAT(store.List("Thread/messages/unread"), IsEmpty());
  // Members come back by id, although the other one was written first.
  EXPECT_THAT(store.List("ThreadMember/abcAA000001"),
              ElementsAre(OWN_MEMBER_ID_, OTHER_MEMBER_ID_));

  // 6 is further than the thread's 5 but short of 9, so the thread returns to both lists. It has
  // no unread count, so here the sequences alone bring it into the messages list.
  store.Write(Member(OWN_MEMBER_ID_, 6));
  EXPECT_THAT(store.List("Thread/unread"), ElementsAre(THREAD_ID_));
  EXPECT_THAT(store.List("Thread/messages/unread"), ElementsAre(THREAD_ID_));
}

TEST(ThreadMemberTest, ThreadWrittenWithItsMemberLeavesOneEntryAtItsNewPosition) {
  KindStore store;
  for (bool member_first : {false, true}) {
    for (std::int64_t seen : {6, 9}) {
      // The store is shared by all four rounds, so each one first puts the entry back at position
      // 1 with a member that has seen no more than the thread.
      store.Write(UnreadThread(1));
      store.Write(Member(OWN_MEMBER_ID_, 5));
      ASSERT_THAT(WithSortValues(store, "Thread/unread"),
                  ElementsAre(Pair(THREAD_ID_, Descending(1))));

      const syncer::Thread moved = UnreadThread(2);
      const syncer::ThreadMember member = Member(OWN_MEMBER_ID_, seen);
      // Both objects go into one write, where neither can rely on the other being stored already,
      // so each order is tried.
      if (member_first) {
        store.Write({&member, &moved});
      } else {
        store.Write({&moved, &member});
      }
      // Having seen 6 of 9 leaves exactly one entry, at position 2; a leftover at 1 would show as
      // a second pair. Having seen 9 leaves none.
      if (seen < 9) {
        EXPECT_THAT(WithSortValues(store, "Thread/unread"),
                    ElementsAre(Pair(THREAD_ID_, Descending(2))))
            << member_first;
      } else {
        EXPECT_THAT(WithSortValues(store, "Thread/unread"), IsEmpty()) << member_first;
      }
    }
  }
}

}  // namespace
}  // namespace syncer::types
