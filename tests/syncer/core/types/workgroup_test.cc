#include "syncer/core/types/workgroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using test::Id;
using test::IdIf;
using test::KindStore;
using test::Object;
using test::ReportedLists;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string WORKGROUP_ = Id(proto::id::WORKGROUP, 1);
const std::string USER_ = Id(proto::id::USER, 1);

TEST(WorkgroupTypeTest, OwnLevelDecidesJoinedOrDiscoverable) {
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
    store.Write(Workgroup(), Object<syncer::Workgroup>(proto::id::WORKGROUP, 1,
                                                       "member_level: MEMBER teams_visible: true"));
    store.Write(Workgroup(), Object<syncer::Workgroup>(proto::id::WORKGROUP, 1, c.fields));
    EXPECT_EQ(store.List("Workgroup/all"), IdIf(c.all, WORKGROUP_)) << c.fields;
    EXPECT_EQ(store.List("Workgroup/joined"), IdIf(c.joined, WORKGROUP_)) << c.fields;
    EXPECT_EQ(store.List("Workgroup/discoverable"), IdIf(c.discoverable, WORKGROUP_)) << c.fields;
    EXPECT_EQ(store.List("Workgroup/teams/joined"), IdIf(c.teams, WORKGROUP_)) << c.fields;
  }
}

TEST(WorkgroupTypeTest, WorkgroupsAreListedByAffinityAndReportAllFourLists) {
  KindStore store;
  store.Write(Workgroup(), Object<syncer::Workgroup>(proto::id::WORKGROUP, 1, "affinity: 1"));
  store.Write(Workgroup(), Object<syncer::Workgroup>(proto::id::WORKGROUP, 2, "affinity: 3"));
  EXPECT_THAT(store.List("Workgroup/all"),
              ElementsAre(Id(proto::id::WORKGROUP, 2), Id(proto::id::WORKGROUP, 1)));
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
      {"level: MEMBER", true},
      {"level: CREATOR", true},
      {"level: REMOVED", false},
      {"disabled: true", false},
      {"deleted: true", false},
  };
  const std::string member = Id(proto::id::WORKGROUP_MEMBER, 1);
  const std::string fields = "workgroup_id: '" + WORKGROUP_ + "' user_id: '" + USER_ + "' ";
  for (const auto& c : cases) {
    KindStore store;
    store.Write(WorkgroupMember(),
                Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 1, fields));
    store.Write(WorkgroupMember(),
                Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, 1, fields + c.fields));
    EXPECT_EQ(store.List("WorkgroupMember/" + WORKGROUP_), IdIf(c.listed, member)) << c.fields;
    EXPECT_EQ(store.List("WorkgroupMember/user/" + USER_), IdIf(c.listed, member)) << c.fields;
  }
  EXPECT_THAT(ReportedLists(WorkgroupMember(), Object<syncer::WorkgroupMember>(
                                                   proto::id::WORKGROUP_MEMBER, 1,
                                                   fields + "deleted: true")),
              ElementsAre("WorkgroupMember/" + WORKGROUP_, "WorkgroupMember/user/" + USER_));
}

TEST(WorkgroupTypeTest, MembersOfOneWorkgroupAreListedById) {
  KindStore store;
  const std::string fields = "workgroup_id: '" + WORKGROUP_ + "'";
  for (const int n : {3, 1, 2}) {
    store.Write(WorkgroupMember(),
                Object<syncer::WorkgroupMember>(proto::id::WORKGROUP_MEMBER, n, fields));
  }
  EXPECT_THAT(store.List("WorkgroupMember/" + WORKGROUP_),
              ElementsAre(Id(proto::id::WORKGROUP_MEMBER, 1), Id(proto::id::WORKGROUP_MEMBER, 2),
                          Id(proto::id::WORKGROUP_MEMBER, 3)));
  // A member without a person is listed under the bare prefix.
  EXPECT_THAT(store.List("WorkgroupMember/user/"), testing::SizeIs(3));
}

}  // namespace
}  // namespace syncer::types
