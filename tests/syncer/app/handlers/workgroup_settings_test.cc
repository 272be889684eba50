/*
 * Sends workgroup updates and checks which values and dirty marks reach the stored workgroup and
 * the user's own member record. The fixture stores one workgroup with a single pinned thread at
 * position "m", and each test builds a request that Update addresses to it. A table of cases
 * covers how pinned threads are merged, since there the marks inside each entry decide what is
 * taken over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using proto::teams::PinnedThread;
using testing::ElementsAre;
using testing::ElementsAreArray;

class WorkgroupSettingsTest : public HandlersTest {
 protected:
  WorkgroupSettingsTest() {
    workgroup_.set_id(ServerId(proto::id::WORKGROUP, 1));
    workgroup_.set_name("Design");
    workgroup_.set_description("Old");
    Pin(workgroup_.add_pinned_threads(), pinned_, "m", false, {});
    EXPECT_TRUE(Write(workgroup_));
  }

  // Fills an entry of either a request or a stored workgroup. An empty position leaves the field
  // absent, while is_removed is set even when false; what counts as a change is told by the dirty
  // numbers alone.
  static void Pin(PinnedThread* entry, const std::string& thread_id, const std::string& position,
                  bool removed, const std::vector<int>& dirty) {
    entry->set_thread_id(thread_id);
    if (!position.empty()) entry->set_position(position);
    entry->set_is_removed(removed);
    for (const int field : dirty) entry->add_dirty(field);
  }

  // Numbers the records from 1 in order of the calls, so a test can load the second member by the
  // id made from 2.
  WorkgroupMember AddMember(const std::string& user_id) {
    WorkgroupMember member;
    member.set_id(ServerId(proto::id::WORKGROUP_MEMBER, ++members_));
    member.set_workgroup_id(workgroup_.id());
    member.set_user_id(user_id);
    EXPECT_TRUE(Write(member));
    return member;
  }

  bool Update(proto::handlers::UpdateWorkgroup_Request request) {
    // The default goes in only when the field is absent. An id that is present but empty is sent
    // as it is, which the failure test needs.
    if (!request.has_workgroup_id()) request.set_workgroup_id(workgroup_.id());
    Changes changes(Changes::LOCAL);
    return Call<proto::handlers::UpdateWorkgroup_Response>(proto::handlers::UPDATE_WORKGROUP,
                                                           request, &changes)
        .has_value();
  }

  // A failed load gives an empty workgroup, so a comparison with expected values fails instead of
  // reading an empty optional.
  Workgroup Stored() { return Load<Workgroup>(workgroup_.id()).value_or(Workgroup()); }

  const std::string pinned_ = ServerId(proto::id::THREAD, 1);
  const std::string other_ = ServerId(proto::id::THREAD, 2);
  Workgroup workgroup_;
  int members_ = 0;
};

TEST_F(WorkgroupSettingsTest, EachFieldIsCopiedAndMarkedInTheOrderOfTheService) {
  const WorkgroupMember member = AddMember(USER_ID_);
  // A member other than the user, whose record must not receive the badge settings.
  AddMember("abcAE000002");
  proto::handlers::UpdateWorkgroup_Request request;
  request.set_name("Research");
  request.set_color(proto::folders::FolderEnum::GREEN);
  request.set_description("New");
  request.mutable_company_privacy_settings()->set_privacy_type(proto::teams::WorkgroupEnum::OPEN);
  request.set_icon("flask");
  request.set_invite_link_enabled(false);
  request.mutable_badge_settings()->set_badging_behavior(
      proto::teams::WorkgroupBadgeSettings::ON_HIGHLIGHTS);
  Pin(request.add_pinned_threads(), pinned_, "", true, {3});
  ASSERT_TRUE(Update(request));

  const Workgroup stored = Stored();
  // Eight fields were sent and eight marks are expected, in one fixed order that is not ascending.
  // ElementsAre compares the order too, so marking the same fields in another sequence fails.
  EXPECT_THAT(stored.dirty(), ElementsAre(6, 14, 40, 25, 43, 49, 22, 53));
  EXPECT_EQ(stored.name(), "Research");
  EXPECT_EQ(stored.color(), proto::folders::FolderEnum::GREEN);
  EXPECT_EQ(stored.description(), "New");
  EXPECT_EQ(stored.icon(), "flask");
  EXPECT_EQ(stored.company_privacy_settings().privacy_type(), proto::teams::WorkgroupEnum::OPEN);
  // Turning the link off still says who did it and when.
  EXPECT_TRUE(stored.invite_link().has_enabled());
  EXPECT_FALSE(stored.invite_link().enabled());
  EXPECT_EQ(stored.invite_link().updated_by(), USER_ID_);
  EXPECT_EQ(stored.invite_link().updated_usec(), clock_.Now());
  EXPECT_EQ(stored.badge_settings().badging_behavior(),
            proto::teams::WorkgroupBadgeSettings::ON_HIGHLIGHTS);

  // Badge settings go to two records: the workgroup and the user's own membership, each with its
  // own mark.
  const WorkgroupMember own = *Load<WorkgroupMember>(member.id());
  EXPECT_THAT(own.dirty(), ElementsAre(14));
  EXPECT_EQ(own.badge_settings().badging_behavior(),
            proto::teams::WorkgroupBadgeSettings::ON_HIGHLIGHTS);
  EXPECT_FALSE(
      Load<WorkgroupMember>(ServerId(proto::id::WORKGROUP_MEMBER, 2))->has_badge_settings());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(WorkgroupSettingsTest, AnEmptyNameMakesItAbsent) {
  proto::handlers::UpdateWorkgroup_Request request;
  request.set_name("");
  ASSERT_TRUE(Update(request));
  EXPECT_FALSE(Stored().has_name());
  // The cleared name is still marked, so its removal counts as a change.
  EXPECT_THAT(Stored().dirty(), ElementsAre(6));
}

TEST_F(WorkgroupSettingsTest, FailuresWriteNothing) {
  AddMember("abcAE000002");
  proto::handlers::UpdateWorkgroup_Request badge;
  badge.set_name("Changed");
  // Makes the settings present without any value in them, which is enough to require the user's
  // own member record. The new name in the same request must not be stored either.
  badge.mutable_badge_settings();
  // The user has no member record of the workgroup.
  EXPECT_FALSE(Update(badge));

  proto::handlers::UpdateWorkgroup_Request elsewhere;
  elsewhere.set_name("Changed");
  // An empty id, a workgroup that is not stored, and an id of another type.
  for (const std::string& id :
       {std::string(), ServerId(proto::id::WORKGROUP, 9), ServerId(proto::id::THREAD, 1)}) {
    elsewhere.set_workgroup_id(id);
    EXPECT_FALSE(Update(elsewhere)) << id;
  }
  EXPECT_EQ(Stored().name(), "Design");
  EXPECT_THAT(Stored().dirty(), testing::IsEmpty());
}

TEST_F(WorkgroupSettingsTest, PinnedThreadsMergeWhatEachEntryMarks) {
  struct Pinned {
    std::string thread_id;
    std::string position;
    bool removed;
    std::vector<int> dirty;
    bool operator==(const Pinned&) const = default;
  };
  // Mark 3 takes over is_removed and mark 2 the position: unpinning with {3} keeps the stored "m",
  // and a move with {2} turns "m" into "c". A thread not yet pinned is added whole when marked 3,
  // so "z" arrives even without a 2; with {3, 2} the 2 ends up twice. With 2 alone it is not
  // added, and an entry without marks changes nothing.
  const struct {
    const char* name;
    std::vector<Pinned> request;
    std::vector<Pinned> stored;
  } cases[] = {
      {"unpinned", {{pinned_, "", true, {3}}}, {{pinned_, "m", true, {3}}}},
      {"moved", {{pinned_, "c", false, {2}}}, {{pinned_, "c", false, {2}}}},
      {"a new pin",
       {{other_, "z", false, {3}}},
       {{pinned_, "m", false, {}}, {other_, "z", false, {3}}}},
      {"a new pin with its position",
       {{other_, "z", false, {3, 2}}},
       {{pinned_, "m", false, {}}, {other_, "z", false, {3, 2, 2}}}},
      {"a move of a thread not pinned", {{other_, "z", false, {2}}}, {{pinned_, "m", false, {}}}},
      {"nothing marked", {{pinned_, "z", true, {}}}, {{pinned_, "m", false, {}}}},
      {"the later position wins",
       {{pinned_, "c", false, {2}}, {pinned_, "d", false, {2}}},
       {{pinned_, "d", false, {2}}}},
  };
  for (const auto& c : cases) {
    // Puts back the workgroup with its single pin and no marks, so no case builds on the one
    // before.
    ASSERT_TRUE(Write(workgroup_));
    proto::handlers::UpdateWorkgroup_Request request;
    for (const Pinned& p : c.request) {
      Pin(request.add_pinned_threads(), p.thread_id, p.position, p.removed, p.dirty);
    }
    ASSERT_TRUE(Update(request)) << c.name;
    const Workgroup stored = Stored();
    std::vector<Pinned> pinned;
    for (const PinnedThread& entry : stored.pinned_threads()) {
      pinned.push_back({entry.thread_id(),
                        entry.position(),
                        entry.is_removed(),
                        {entry.dirty().begin(), entry.dirty().end()}});
    }
    EXPECT_TRUE(pinned == c.stored) << c.name;
    // The workgroup is marked once whenever pinned threads were sent, even in the cases where the
    // merge changed none of them.
    EXPECT_THAT(stored.dirty(), ElementsAre(53)) << c.name;
  }
}

}  // namespace
}  // namespace syncer
