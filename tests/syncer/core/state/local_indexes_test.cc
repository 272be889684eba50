/*
 * Drives LocalIndexes directly with hand-written lists, payloads and protos, and reads the outcome
 * back through its getters. Calls that take a Changes are checked twice: for what the index then
 * holds, and for whether test::ReloadedIndexes finds the index id in the change set. State builds
 * up inside one instance, so the steps of a test depend on the steps before them. The table of
 * chats is the exception and makes a new instance for each case. No store is involved; a time or
 * an object that matters is passed in by the test.
 */
#include "syncer/core/state/local_indexes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "syncer/core/model/changes.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/state/changes_marks.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::shared_ptr<const LocalIndexes::Ids> List(LocalIndexes::Ids ids) {
  return std::make_shared<const LocalIndexes::Ids>(std::move(ids));
}

// Reads through GetIndex with an empty list, so an index that is not held gives back an empty list
// and also fails the test. The failure does not stop the test, and the index id in the message
// tells which read it was.
LocalIndexes::Ids Held(const LocalIndexes& indexes, const std::string& index_id) {
  LocalIndexes::Ids ids;
  EXPECT_TRUE(indexes.GetIndex(index_id, &ids)) << index_id;
  return ids;
}

TEST(LocalIndexesTest, SetIndexMarksOnlyAChangedList) {
  LocalIndexes indexes("u0");
  // Filled beforehand, so that a failed lookup that cleared or replaced the output would show.
  LocalIndexes::Ids ids = {"left", "alone"};
  EXPECT_FALSE(indexes.GetIndex("X", &ids));
  EXPECT_THAT(ids, ElementsAre("left", "alone"));

  // Each list is compared with the one the step before it left, so the order of these rows
  // matters. The last row shows that emptying a held list is a change like the others.
  const struct {
    LocalIndexes::Ids list;
    bool marked;
  } steps[] = {
      {{"a", "b"}, true},       // Nothing was held.
      {{"a", "b"}, false},      // The same list.
      {{"b", "a"}, true},       // The same ids in another order.
      {{"b", "a", "c"}, true},  // One more.
      {{}, true},
  };
  for (const auto& step : steps) {
    // The change set is new for each step while the indexes carry over. Otherwise the mark of the
    // first step would still be there in the second, which expects none.
    Changes changes(Changes::LOCAL);
    indexes.SetIndex("X", &changes, List(step.list));
    EXPECT_EQ(test::ReloadedIndexes(changes).contains("X"), step.marked) << step.list.size();
    EXPECT_EQ(Held(indexes, "X"), step.list);
  }
  // A null change set is accepted: the list is replaced all the same.
  indexes.SetIndex("X", nullptr, List({"z"}));
  EXPECT_THAT(Held(indexes, "X"), ElementsAre("z"));
}

TEST(LocalIndexesTest, UnseenSignalsFollowTheSeenTime) {
  LocalIndexes indexes("u0");
  // A signal counts when its unseen time is later than the seen time, so "at_seen", at exactly
  // 100, is already seen. With "deleted" left out as well, "later" at 300 makes up the count of 1.
  indexes.UpdateUnseenSignals(test::Parse<Payload>(R"(
      signals { id: "at_seen" unseen_usec: 100 }
      signals { id: "badged" unseen_usec: 200 badge_usec: 50 }
      signals { id: "later" unseen_usec: 300 }
      signals { id: "deleted" unseen_usec: 400 deleted: true })"),
                              100);
  // "badged" is unseen, but its badge was seen.
  EXPECT_EQ(indexes.SignalsNumUnseen(), 1);
  EXPECT_EQ(indexes.SignalsSeenUsec(), 100);
  // The deleted signal is not counted as unseen, yet its time of 400 is still the latest.
  EXPECT_EQ(indexes.LatestSignalUsec(), 400);

  // Sees "badged", and with it its badge mark.
  indexes.UpdateUnseenSignals(Payload(), 250);
  // At 250 "later" (300) is still ahead of the seen time, so the count stays at 1 although the
  // time moved.
  EXPECT_EQ(indexes.SignalsNumUnseen(), 1);

  // A signal hook brings no seen time: the held one decides.
  indexes.UpdateUnseenSignals(test::Parse<Payload>(R"(
      signals { id: "fresh" unseen_usec: 400 badge_usec: 260 })"),
                              -1);
  // The -1 leaves the held 250 in place. "fresh" is later than that with both of its times, 400
  // and 260, so it joins "later" in the count.
  EXPECT_EQ(indexes.SignalsSeenUsec(), 250);
  EXPECT_EQ(indexes.SignalsNumUnseen(), 2);

  // The badge of "fresh" is seen now, but marks are made only when a signal is processed.
  indexes.UpdateUnseenSignals(Payload(), 270);
  // The badge time 260 now lies before 270, but "fresh" was judged against 250 when it came in,
  // and an empty payload does not judge it again. Its unseen time of 400 is still ahead, so it
  // stays in the count.
  EXPECT_EQ(indexes.SignalsNumUnseen(), 2);

  // Deleting a signal makes it seen.
  indexes.UpdateUnseenSignals(test::Parse<Payload>(R"(
      signals { id: "later" unseen_usec: 300 deleted: true })"),
                              0);
  // "fresh" is left. The seen time of 0 passed with the deletion does not pull the held 270 back.
  EXPECT_EQ(indexes.SignalsNumUnseen(), 1);
  EXPECT_EQ(indexes.SignalsSeenUsec(), 270);
}

TEST(LocalIndexesTest, UnreadSignalsAreListedNewestFirstAndMarkedWhenTheyChange) {
  LocalIndexes indexes("u0");
  // The read time is 50, and a signal must be unread later than that: "read", at exactly 50, stays
  // out, as does the deleted one. The remaining two are ordered by display time, 30 before 10.
  indexes.ResetUnreadSignals(test::Parse<Payload>(R"(
      signals { id: "a" display_usec: 10 unread_usec: 100 }
      signals { id: "b" display_usec: 30 unread_usec: 100 }
      signals { id: "deleted" display_usec: 50 unread_usec: 100 deleted: true }
      signals { id: "read" display_usec: 40 unread_usec: 50 })"),
                             50);
  EXPECT_EQ(indexes.SignalsReadUsec(), 50);
  EXPECT_THAT(Held(indexes, LocalIndexes::UNREAD_SIGNALS_), ElementsAre("b", "a"));

  // The steps run in order on one instance, and `list` is the whole list expected after each. "e"
  // with display time 20 lands between "b" at 30 and "a" at 10, while the new display time 99 for
  // "a" does not move it to the front.
  const struct {
    const char* id;
    std::int64_t display_usec;
    std::int64_t unread_usec;
    bool marked;
    std::vector<std::string> list;
  } steps[] = {
      // Unread already: keeps its place.
      {"a", 99, 100, false, {"b", "a"}},
      {"e", 20, 300, true, {"b", "e", "a"}},
      // Deleted.
      {"b", 30, LocalIndexes::NOT_UNREAD_USEC_, true, {"e", "a"}},
      // Read, and never listed.
      {"x", 60, 50, false, {"e", "a"}},
  };
  for (const auto& step : steps) {
    // Made anew for each step, so that a mark set by one step cannot hide a missing or an unwanted
    // one in the next.
    Changes changes(Changes::LOCAL);
    indexes.UpdateUnreadSignal(step.id, step.display_usec, step.unread_usec, 50, &changes);
    EXPECT_EQ(test::ReloadedIndexes(changes).contains(LocalIndexes::UNREAD_SIGNALS_), step.marked)
        << step.id;
    EXPECT_EQ(Held(indexes, LocalIndexes::UNREAD_SIGNALS_), step.list) << step.id;
  }

  // A new read time reads everything, "e" too, whose unread time is later still.
  Changes changes(Changes::LOCAL);
  indexes.SetReadSignalsUsec(200, &changes);
  EXPECT_EQ(indexes.SignalsReadUsec(), 200);
  EXPECT_THAT(Held(indexes, LocalIndexes::UNREAD_SIGNALS_), IsEmpty());
  EXPECT_TRUE(test::ReloadedIndexes(changes).contains(LocalIndexes::UNREAD_SIGNALS_));

  Changes again(Changes::LOCAL);
  // The list is empty already, so moving the read time from 200 to 300 changes no list and records
  // nothing.
  indexes.SetReadSignalsUsec(300, &again);
  EXPECT_TRUE(again.empty());
}

// The list is sorted when it is read; a read time that empties it must still tell the editor
// when it held signals that nobody read yet.
TEST(LocalIndexesTest, ReadTimeMarksAnUnreadListThatWasNeverRead) {
  LocalIndexes indexes("u0");
  indexes.ResetUnreadSignals(Payload(), 50);
  Changes joined(Changes::LOCAL);
  for (int i = 0; i < 3; ++i) {
    // The display times are 0, 10 and 0, so the list is out of order and has a tie. It must not be
    // read before the read time is set below, since a read would sort it and the case would be
    // lost.
    indexes.UpdateUnreadSignal("s" + std::to_string(i), 10 * (i % 2), 100, 50, &joined);
  }
  EXPECT_TRUE(test::ReloadedIndexes(joined).contains(LocalIndexes::UNREAD_SIGNALS_));

  Changes changes(Changes::LOCAL);
  indexes.SetReadSignalsUsec(200, &changes);
  EXPECT_TRUE(test::ReloadedIndexes(changes).contains(LocalIndexes::UNREAD_SIGNALS_));
  EXPECT_THAT(Held(indexes, LocalIndexes::UNREAD_SIGNALS_), IsEmpty());

  // Newest first, ties in id order.
  indexes.UpdateUnreadSignal("b", 5, 300, 200, &changes);
  // The unread time 300 lies after the read time 200, so all three are listed. "c" leads with
  // display time 9; "a" and "b" share 5 and come out by id, although "b" was added first.
  indexes.UpdateUnreadSignal("c", 9, 300, 200, &changes);
  indexes.UpdateUnreadSignal("a", 5, 300, 200, &changes);
  EXPECT_THAT(Held(indexes, LocalIndexes::UNREAD_SIGNALS_), ElementsAre("c", "a", "b"));
}

TEST(LocalIndexesTest, UnreadChatsAreShownChatsWithUnreadMessages) {
  // Has a place in the inbox and three unread messages, but no class. The space at the end lets a
  // case append further fields.
  const std::string shown = R"(id: "t1" inbox_position: 1 unread_count: 3 )";
  const std::string chat = shown + "thread_class: GROUP_CHAT ";
  // Most rows change one thing about a group chat that counts. A chat needs an inbox position and
  // unread messages; HIDDEN or show_in_inbox: false takes it out, while INBOX_ONLY and
  // mute_broadcast do not. A two-person chat is counted in both numbers.
  const struct {
    std::string thread;
    int chats;
    int two_person_chats;
  } cases[] = {
      {chat, 1, 0},
      {shown + "thread_class: TWO_PERSON_CHAT", 1, 1},
      {shown + "thread_class: CHANNEL", 0, 0},
      {shown + "thread_class: DOCUMENT", 0, 0},
      {R"(id: "t1" inbox_position: 1 thread_class: GROUP_CHAT)", 0, 0},
      {R"(id: "t1" thread_class: GROUP_CHAT unread_count: 3)", 0, 0},
      {chat + "notification_level: HIDDEN", 0, 0},
      {chat + "notification_level: INBOX_ONLY", 1, 0},
      {chat + "notification_settings { show_in_inbox: false }", 0, 0},
      {chat + "notification_settings { mute_broadcast: true }", 1, 0},
      {chat + "deleted: true", 0, 0},
      {chat + "is_guest: true", 0, 0},
  };
  for (const auto& c : cases) {
    // The cases share the id "t1", so one instance for all would let an earlier case affect the
    // next.
    LocalIndexes indexes("u0");
    indexes.UpdateUnreadChat(test::Parse<Thread>(c.thread));
    EXPECT_EQ(indexes.UnreadChatsCount(), c.chats) << c.thread;
    EXPECT_EQ(indexes.UnreadTwoPersonChatsCount(), c.two_person_chats) << c.thread;
  }
}

TEST(LocalIndexesTest, AChatStaysTwoPersonWhileUnread) {
  LocalIndexes indexes("u0");
  const std::string chat = R"(id: "t1" inbox_position: 1 )";
  indexes.UpdateUnreadChat(
      test::Parse<Thread>(chat + "thread_class: TWO_PERSON_CHAT unread_count: 1"));
  // The thread was counted as a two-person chat when it became unread. A different class arriving
  // while it is still unread does not move it out of that count.
  indexes.UpdateUnreadChat(test::Parse<Thread>(chat + "thread_class: GROUP_CHAT unread_count: 1"));
  EXPECT_EQ(indexes.UnreadChatsCount(), 1);
  EXPECT_EQ(indexes.UnreadTwoPersonChatsCount(), 1);

  // Both counts fall to 0 although this update says GROUP_CHAT. Going by the class in the update
  // would leave the two-person count stuck at 1.
  indexes.UpdateUnreadChat(test::Parse<Thread>(chat + "thread_class: GROUP_CHAT unread_count: 0"));
  EXPECT_EQ(indexes.UnreadChatsCount(), 0);
  EXPECT_EQ(indexes.UnreadTwoPersonChatsCount(), 0);
}

TEST(LocalIndexesTest, MembersLeaveWhenDeletedOrRemoved) {
  LocalIndexes indexes("u0");
  std::string member_id = "untouched";
  indexes.UpdateWorkgroupMember(test::Parse<WorkgroupMember>(R"(id: "w1" user_id: "u1")"));
  // Same user under a second member id: the later one replaces "w1" in the lookup.
  indexes.UpdateWorkgroupMember(test::Parse<WorkgroupMember>(R"(id: "w2" user_id: "u1")"));
  ASSERT_TRUE(indexes.GetWorkgroupMemberId("u1", &member_id));
  EXPECT_EQ(member_id, "w2");

  for (const char* gone :
       {R"(id: "w2" user_id: "u1" level: REMOVED)", R"(id: "w2" user_id: "u1" deleted: true)"}) {
    // Puts "w2" back before each removal, so that the second way of leaving starts from a held
    // member too.
    indexes.UpdateWorkgroupMember(test::Parse<WorkgroupMember>(R"(id: "w2" user_id: "u1")"));
    indexes.UpdateWorkgroupMember(test::Parse<WorkgroupMember>(gone));
    member_id = "untouched";
    // The earlier "w1" does not come back once "w2" is gone, and the failed lookup leaves the
    // output as it was.
    EXPECT_FALSE(indexes.GetWorkgroupMemberId("u1", &member_id)) << gone;
    EXPECT_EQ(member_id, "untouched");
  }

  for (const char* gone : {R"(user_id: "u1" company_id: "c1" level: REMOVED)",
                           R"(user_id: "u1" company_id: "c1" deleted: true)"}) {
    // Added again for each way of leaving. Membership belongs to the pair of user and company, so
    // "c2" must not match.
    indexes.UpdateCompanyMember(test::Parse<CompanyMember>(R"(user_id: "u1" company_id: "c1")"));
    EXPECT_TRUE(indexes.IsCompanyMember("u1", "c1"));
    EXPECT_FALSE(indexes.IsCompanyMember("u1", "c2"));
    indexes.UpdateCompanyMember(test::Parse<CompanyMember>(gone));
    EXPECT_FALSE(indexes.IsCompanyMember("u1", "c1")) << gone;
  }
}

TEST(LocalIndexesTest, LookupsKeepTheLastValue) {
  LocalIndexes indexes("u0");
  std::string value = "untouched";
  EXPECT_FALSE(indexes.GetDocumentThreadId("d1", &value));
  EXPECT_FALSE(indexes.GetTempIdForRealId("r1", &value));
  EXPECT_EQ(value, "untouched");

  indexes.SetDocumentThreadId("d1", "t1");
  // A second value for the same key replaces the first, here and for the temp ids below.
  indexes.SetDocumentThreadId("d1", "t2");
  indexes.SetTempIdForRealId("r1", "temp:1");
  indexes.SetTempIdForRealId("r1", "temp:2");
  ASSERT_TRUE(indexes.GetDocumentThreadId("d1", &value));
  EXPECT_EQ(value, "t2");
  ASSERT_TRUE(indexes.GetTempIdForRealId("r1", &value));
  EXPECT_EQ(value, "temp:2");
}

}  // namespace
}  // namespace syncer
