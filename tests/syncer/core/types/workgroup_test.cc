/*
 * Checks the lists of workgroups and of their members, the map from a person to a member, and the
 * move from a temporary workgroup id to the server's. Most tests write objects through a KindStore
 * and read the lists back, often over an earlier copy so that stale entries would show. The person
 * map is kept in LocalIndexes rather than in a stored list, so it is also rebuilt from storage in
 * one test. The id move fills a batch by hand, which must be written before its effect can be
 * read.
 */
#include "syncer/core/types/workgroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "syncer/core/base/id.h"
#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Id;
using fixture::IdIf;
using fixture::KindStore;
using fixture::Object;
using fixture::ReportedLists;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string WORKGROUP_ = Id(proto::id::WORKGROUP, 1);
const std::string USER_ = Id(proto::id::USER, 1);

TEST(WorkgroupTypeTest, OwnLevelDecidesJoinedOrDiscoverable) {
  // The same teams_visible flag leads to different lists: with the level MEMBER the workgroup is
  // in Workgroup/teams/joined, with REMOVED or no level it is in Workgroup/discoverable. Deletion
  // takes it out of all four.
  const struct {
    const char* fields;
    bool all, joined, discoverable, teams;
  } cases[] = {
      {"member_level: MEMBER", true, true, false, false},
      {"member_level: MEMBER teams_visible: true", true, true, false, true},
      {"member_level: ADMINISTRATOR teams_visible: true", true, true, false, true},
      {"member_level: REMOVED teams_visible: true", true, false, true, false},
      {"teams_visible: true", true, false, true, false},  // No level: not joined.
      {"member_level: MEMBER teams_visible: true deleted: true", false, false, false, false},
  };
  for (const auto& c : cases) {
    KindStore store;
    // Over a copy that is in three of the lists, so that the stored copy's entries must go.
    store.Write(Object<syncer::Workgroup>(proto::id::WORKGROUP, 1,
                                          "member_level: MEMBER teams_visible: true"));
    store.Write(Object<syncer::Workgroup>(proto::id::WORKGROUP, 1, c.fields));
    EXPECT_EQ(store.List("Workgroup/all"), IdIf(c.all, WORKGROUP_)) << c.fields;
    EXPECT_EQ(store.List("Workgroup/joined"), IdIf(c.joined, WORKGROUP_)) << c.fields;
    EXPECT_EQ(store.List("Workgroup/discoverable"), IdIf(c.discoverable, WORKGROUP_)) << c.fields;
    EXPECT_EQ(store.List("Workgroup/teams/joined"), IdIf(c.teams, WORKGROUP_)) << c.fields;
  }
}

TEST(WorkgroupTypeTest, WorkgroupsAreListedByAffinityAndReportAllFourLists) {
  KindStore store;
  store.Write(Object<syncer::Workgroup>(proto::id::WORKGROUP, 1, "affinity: 1"));
  store.Write(Object<syncer::Workgroup>(proto::id::WORKGROUP, 2, "affinity: 3"));
  // The higher affinity comes first, so workgroup 2 with 3 precedes workgroup 1 with 1.
  EXPECT_THAT(store.List("Workgroup/all"),
              ElementsAre(Id(proto::id::WORKGROUP, 2), Id(proto::id::WORKGROUP, 1)));
  // A deleted workgroup is in none of the lists, yet it reports all four, because it may have left
  // any of them.
  EXPECT_THAT(ReportedLists(Workgroup(),
                            Object<syncer::Workgroup>(proto::id::WORKGROUP, 1, "deleted: true")),
              ElementsAre("Workgroup/all", "Workgroup/discoverable", "Workgroup/joined",
                          "Workgroup/teams/joined"));
}

TEST(WorkgroupTypeTest, MembersLeaveBothListsWhenGone) {
  const struct {
    const char* fields;
    bool listed;
  } cases[] = {
      {"level: MEMBER", true},   {"level: CREATOR", true}, {"level: REMOVED", false},
      {"disabled: true", false}, {"deleted: true", false},
  };
  const std::string member = Id(proto::id::WORKGROUP_MEMBER, 1);
  // The trailing space matters: each case appends its own fields to this text.
  const std::string fields = "workgroup_id: '" + WORKGROUP_ + "' user_id: '" + USER_ + "' ";
  for (const auto& c : cases) {
    KindStore store;
    // A listed copy is stored first, so a member that is gone passes only if its old entries are
    // really removed from both lists. This copy has no level, which does not keep a member off the
    // lists.
    store.Write(Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 1, fields));
    store.Write(Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 1, fields + c.fields));
    EXPECT_EQ(store.List("WorkgroupMember/" + WORKGROUP_), IdIf(c.listed, member)) << c.fields;
    EXPECT_EQ(store.List("WorkgroupMember/user/" + USER_), IdIf(c.listed, member)) << c.fields;
  }
  EXPECT_THAT(ReportedLists(WorkgroupMember(),
                            Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 1,
                                                            fields + "deleted: true")),
              ElementsAre("WorkgroupMember/" + WORKGROUP_, "WorkgroupMember/user/" + USER_));
}

TEST(WorkgroupTypeTest, MembersOfOneWorkgroupAreListedById) {
  KindStore store;
  const std::string fields = "workgroup_id: '" + WORKGROUP_ + "'";
  // Written out of order, so that the result shows sorting by id and not by time of writing.
  for (const int n : {3, 1, 2}) {
    store.Write(Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, n, fields));
  }
  EXPECT_THAT(store.List("WorkgroupMember/" + WORKGROUP_),
              ElementsAre(Id(proto::id::WORKGROUP_MEMBER, 1), Id(proto::id::WORKGROUP_MEMBER, 2),
                          Id(proto::id::WORKGROUP_MEMBER, 3)));
  // A member without a person is listed under the bare prefix.
  EXPECT_THAT(store.List("WorkgroupMember/user/"), testing::SizeIs(3));
}

TEST(WorkgroupTypeTest, PersonMapsToTheirLastLiveMember) {
  KindStore store;
  const std::string person = "user_id: '" + USER_ + "' ";
  std::string found;
  store.Write(Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 1, person));
  // A disabled member leaves its lists, but not the map.
  store.Write(
      Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 2, person + "disabled: true"));
  // Member 2 was written last and replaces member 1 in the map, although it is disabled.
  ASSERT_TRUE(store.indexes().GetWorkgroupMemberId(USER_, &found));
  EXPECT_EQ(found, Id(proto::id::WORKGROUP_MEMBER, 2));

  store.Write(
      Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 2, person + "level: REMOVED"));
  // Removing member 2 clears the person's entry. Member 1 is still stored and live, but the map
  // holds one member for each person and does not go back to an earlier one.
  EXPECT_FALSE(store.indexes().GetWorkgroupMemberId(USER_, &found));

  // At start-up the map comes from every stored member, not from the payload.
  LocalIndexes fresh(fixture::SELF_);
  // The rebuild ends the same way: member 1 enters the person and the removed member 2 takes the
  // entry out again. Once member 3 is stored, it comes after both and the next rebuild finds it.
  WorkgroupMember().InitializeLocalIndexesFromPayload(&store.storage(), &fresh, Payload());
  EXPECT_FALSE(fresh.GetWorkgroupMemberId(USER_, &found));
  store.Write(Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 3, person));
  WorkgroupMember().InitializeLocalIndexesFromPayload(&store.storage(), &fresh, Payload());
  ASSERT_TRUE(fresh.GetWorkgroupMemberId(USER_, &found));
  EXPECT_EQ(found, Id(proto::id::WORKGROUP_MEMBER, 3));
}

TEST(WorkgroupTypeTest, ServerIdTakesOverTheMemberListAndDirtyMembers) {
  KindStore store;
  const std::string temp_id = ID::NewTempId(proto::id::WORKGROUP);
  const std::string of_temp = "workgroup_id: '" + temp_id + "' ";
  const std::string new_member = ID::NewTempId(proto::id::WORKGROUP_MEMBER);
  // Two members hang on the temporary workgroup id: this one has a server id and no dirty mark,
  // the next one a temporary id and a dirty mark. Only the second will have its record rewritten.
  store.Write(Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 1, of_temp));
  syncer::WorkgroupMember dirty =
      Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 0, of_temp + "dirty: 1");
  // Replaces the numbered id from the helper, making this a member that exists only locally.
  dirty.set_id(new_member);
  store.Write(dirty);

  Changes changes(Changes::LOCAL);
  db::WriteBatch batch;
  // Fills the batch and records the id change, but stores nothing until the batch is written
  // below.
  Workgroup().UpdateIdReferences(&batch, &store.storage(), syncer::Workgroup(), temp_id, WORKGROUP_,
                                 &changes);
  ASSERT_TRUE(store.db()->Write(db::WriteOptions(), &batch).ok());

  EXPECT_THAT(store.List("WorkgroupMember/" + temp_id), IsEmpty());
  // The list moves as a whole, including the member whose own record keeps the temporary id.
  EXPECT_THAT(store.List("WorkgroupMember/" + WORKGROUP_),
              ElementsAre(Id(proto::id::WORKGROUP_MEMBER, 1), new_member));
  const auto rewritten = store.storage().Load<syncer::WorkgroupMember>(new_member);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->workgroup_id(), WORKGROUP_);
  // A member with a server id of its own is the service's to fix.
  EXPECT_EQ(store.storage()
                .Load<syncer::WorkgroupMember>(Id(proto::id::WORKGROUP_MEMBER, 1))
                ->workgroup_id(),
            temp_id);
  // Changes also has to carry the renaming of the list itself, so that whoever follows the
  // temporary list can find the new one. Serializing it exposes that pair, and there must be
  // exactly one.
  ChangesData data;
  changes.Serialize(&data);
  ASSERT_EQ(data.index_temp_ids_size(), 1);
  EXPECT_EQ(data.index_temp_ids(0).temp_id(), "WorkgroupMember/" + temp_id);
  EXPECT_EQ(data.index_temp_ids(0).real_id(), "WorkgroupMember/" + WORKGROUP_);
}

}  // namespace
}  // namespace syncer::types
