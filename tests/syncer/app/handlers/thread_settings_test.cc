/*
 * Checks how the UPDATE_THREAD handler changes a thread's notifications, link access, title and
 * list of thread updates. The fixture stores a personal thread with the user as its member; each
 * test sends a request and then compares the stored fields and the dirty marks. Records are
 * written again between runs, because marks left by one run would otherwise be counted in the
 * next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/syncer/app/handlers/folders_fixture.h"

namespace syncer {
namespace {

using proto::access::LinkSettings;
using proto::handlers::UpdateThread_Request;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// The copies in memory keep the starting state while the handler changes the stored records.
// Writing thread_ again therefore undoes earlier runs and clears their marks.
class ThreadSettingsTest : public FoldersTest {
 protected:
  ThreadSettingsTest() {
    thread_.set_id(ThreadId(1));
    thread_.set_personal(true);
    member_.set_id(ServerId(proto::id::THREAD_MEMBER, 1));
    member_.set_thread_id(thread_.id());
    member_.set_user_id(USER_ID_);
    EXPECT_TRUE(Write({&thread_, &member_}));
  }

  // The request is taken by value, so filling in the thread id leaves the caller's request
  // unchanged. The table below can leave that id out.
  bool Update(UpdateThread_Request request) {
    request.set_thread_id(thread_.id());
    return Run<proto::handlers::UpdateThread_Response>(proto::handlers::UPDATE_THREAD, request)
        .has_value();
  }

  Thread thread_;
  ThreadMember member_;
};

// Level and settings arrive in one request and are written to both the membership and the thread.
// The exact dirty lists show that neither field is marked twice on either record.
TEST_F(ThreadSettingsTest, NotificationChangesReachTheMembershipOnce) {
  UpdateThread_Request request;
  request.set_notification_level(proto::users::NotificationLevel::Level(2));
  request.mutable_notification_settings()->set_mobile_settings(
      proto::users::NotificationSettings::SIGNALS_ONLY);
  Changes changes(Changes::LOCAL);
  // Call sends the request as it is, so the thread id that Update would fill in has to be set
  // here.
  request.set_thread_id(thread_.id());
  ASSERT_TRUE(Call<proto::handlers::UpdateThread_Response>(proto::handlers::UPDATE_THREAD, request,
                                                           &changes));

  const ThreadMember member = Stored<ThreadMember>(member_.id());
  EXPECT_EQ(member.notification_level(), 2);
  EXPECT_EQ(member.notification_settings().mobile_settings(),
            proto::users::NotificationSettings::SIGNALS_ONLY);
  EXPECT_THAT(member.dirty(), ElementsAre(14, 19));
  const Thread thread = Stored<Thread>(thread_.id());
  EXPECT_EQ(thread.notification_level(), 2);
  // Comparing the serialized bytes covers the whole settings message, not only the mobile setting
  // that the request carried.
  EXPECT_EQ(thread.notification_settings().SerializeAsString(),
            member.notification_settings().SerializeAsString());
  EXPECT_THAT(thread.dirty(), ElementsAre(12, 41));

  // Without a membership there is nothing to set.
  ASSERT_TRUE(Write(thread_));
  // The membership keeps its id and passes to another user, so the current user no longer has one.
  // The thread was written again just before, so any mark found below would come from the refused
  // request.
  member_.set_user_id(ServerId(proto::id::USER, 2));
  ASSERT_TRUE(Write(member_));
  EXPECT_FALSE(Update(request));
  EXPECT_THAT(Stored<Thread>(thread_.id()).dirty(), IsEmpty());
  EXPECT_TRUE(test::IsConsistent(db_));
}

// The link mode, the guest flag and the link type together decide which settings are written, and
// some combinations are refused. A refused case expects no marks and has no further check.
TEST_F(ThreadSettingsTest, LinkModeDecidesWhomTheLinkAdmits) {
  const auto request = [](proto::access::Mode mode, bool allow_guests,
                          std::optional<LinkSettings::LinkType> type = std::nullopt) {
    UpdateThread_Request request;
    request.set_link_mode(mode);
    request.set_allow_guests(allow_guests);
    if (type) request.set_link_type(*type);
    return request;
  };
  // EDIT without guests admits a workgroup, and the request has to name it. The first case leaves
  // the id out and fails; this request adds it and succeeds.
  UpdateThread_Request to_workgroup = request(proto::access::EDIT, false);
  to_workgroup.set_link_workgroup_id(ServerId(proto::id::WORKGROUP, 1));
  // The view settings are present but empty, and their presence alone is enough for the edit link
  // to be refused.
  UpdateThread_Request edit_link_with_view =
      request(proto::access::EDIT, true, LinkSettings::EDITOR_LINK);
  *edit_link_with_view.mutable_view_settings() = LinkSettings::ViewSettings();

  const struct {
    const char* name;
    UpdateThread_Request request;
    bool result;
    std::vector<int> dirty;
    std::function<void(const Thread&)> check;
  } cases[] = {
      {"a workgroup that is not named", request(proto::access::EDIT, false), false, {}, nullptr},
      {"view for anyone",
       request(proto::access::VIEW, true),
       true,
       {14, 21},
       [](const Thread& thread) {
         // For guests who may view, the handler fills in view settings that the request did not
         // carry. The conversation is switched off explicitly, hence the check that the field is
         // set as well as false.
         const LinkSettings& link = thread.link_settings();
         EXPECT_TRUE(link.allow_guests());
         EXPECT_EQ(link.guest_mode(), proto::access::VIEW);
         EXPECT_FALSE(link.has_workgroup_mode());
         EXPECT_FALSE(link.view_settings().show_conversation());
         EXPECT_TRUE(link.view_settings().has_show_conversation());
         EXPECT_TRUE(link.view_settings().show_diffs());
         EXPECT_TRUE(link.view_settings().allow_messages());
         EXPECT_TRUE(link.view_settings().allow_comments());
         EXPECT_FALSE(thread.personal());
       }},
      {"edit for a workgroup",
       to_workgroup,
       true,
       {14, 21},
       [](const Thread& thread) {
         // Guests are shut out by an explicit NONE rather than by a missing field, and the
         // workgroup gets the mode instead. EDIT brings no view settings.
         const LinkSettings& link = thread.link_settings();
         EXPECT_TRUE(link.has_allow_guests());
         EXPECT_EQ(link.guest_mode(), proto::access::NONE);
         EXPECT_TRUE(link.has_guest_mode());
         EXPECT_EQ(link.workgroup_mode(), proto::access::EDIT);
         EXPECT_EQ(link.workgroup_id(), ServerId(proto::id::WORKGROUP, 1));
         EXPECT_FALSE(link.has_view_settings());
       }},
      {"nobody",
       request(proto::access::NONE, true),
       true,
       {21},
       [](const Thread& thread) {
         // NONE overrides the guest flag of the request: the settings message exists but has no
         // guest mode. Nobody new can get in, so the thread stays personal and only 21 is marked,
         // without 14.
         EXPECT_TRUE(thread.has_link_settings());
         EXPECT_FALSE(thread.link_settings().has_guest_mode());
         EXPECT_TRUE(thread.personal());
       }},
      {"the edit link",
       request(proto::access::EDIT, true, LinkSettings::EDITOR_LINK),
       true,
       {14, 71},
       [](const Thread& thread) {
         // The edit link has a settings message of its own with mark 71 in place of 21, and the
         // ordinary link stays untouched.
         EXPECT_EQ(thread.edit_link_settings().guest_mode(), proto::access::EDIT);
         EXPECT_FALSE(thread.link_settings().has_guest_mode());
       }},
      {"the edit link with view settings", edit_link_with_view, false, {}, nullptr},
      {"the edit link for viewing",
       request(proto::access::VIEW, true, LinkSettings::EDITOR_LINK),
       false,
       {},
       nullptr},
  };
  for (const auto& c : cases) {
    // Each case must start from a personal thread without link settings or marks, whatever the
    // case before it stored.
    ASSERT_TRUE(Write(thread_));
    EXPECT_EQ(Update(c.request), c.result) << c.name;
    const Thread thread = Stored<Thread>(thread_.id());
    EXPECT_THAT(thread.dirty(), ElementsAreArray(c.dirty)) << c.name;
    if (c.check) c.check(thread);
  }
  EXPECT_TRUE(test::IsConsistent(db_));
}

// An empty title clears the field instead of storing an empty string. The effective title in the
// inbox record then falls back to the names kept there, so "Lunch" gives way to "Ann, Bo".
TEST_F(ThreadSettingsTest, EmptyTitleShowsTheOtherPeoplesNames) {
  thread_.set_title("Lunch");
  thread_.mutable_inbox_record()->set_title_from_other_user_names("Ann, Bo");
  ASSERT_TRUE(Write(thread_));
  UpdateThread_Request request;
  request.set_title("");
  ASSERT_TRUE(Update(request));
  const Thread thread = Stored<Thread>(thread_.id());
  EXPECT_FALSE(thread.has_title());
  EXPECT_EQ(thread.inbox_record().effective_title(), "Ann, Bo");
  EXPECT_THAT(thread.dirty(), ElementsAre(6));
}

// Removal compares whole entries and takes out one match. The list starts as c1, c2, c1 so that
// the position of the removed copy can be seen.
TEST_F(ThreadSettingsTest, RemovedThreadUpdateIsTheFirstEqualOne) {
  proto::threads::ThreadUpdate slack, other;
  slack.set_destination(proto::threads::ThreadUpdate::SLACK);
  slack.set_company_id("c1");
  other.set_company_id("c2");
  UpdateThread_Request replace;
  for (const auto* update : {&slack, &other, &slack}) *replace.add_thread_updates() = *update;
  ASSERT_TRUE(Update(replace));
  Thread saved = Stored<Thread>(thread_.id());
  // The first request left its own mark, which has to go before the removals can be judged by
  // theirs.
  saved.clear_dirty();
  ASSERT_TRUE(Write(saved));

  UpdateThread_Request remove;
  proto::threads::ThreadUpdate unknown;
  // An entry that equals none in the list is no error: the request succeeds, the list keeps three
  // entries and nothing is marked.
  unknown.set_company_id("c3");
  *remove.mutable_thread_update_to_remove() = unknown;
  ASSERT_TRUE(Update(remove));
  EXPECT_EQ(Stored<Thread>(thread_.id()).thread_updates_size(), 3);
  EXPECT_THAT(Stored<Thread>(thread_.id()).dirty(), IsEmpty());

  *remove.mutable_thread_update_to_remove() = slack;
  ASSERT_TRUE(Update(remove));
  const Thread thread = Stored<Thread>(thread_.id());
  ASSERT_EQ(thread.thread_updates_size(), 2);
  // c2 before c1 means that the first copy went. Removing the last one would have left c1, c2.
  EXPECT_EQ(thread.thread_updates(0).company_id(), "c2");
  EXPECT_EQ(thread.thread_updates(1).company_id(), "c1");
  EXPECT_THAT(thread.dirty(), ElementsAre(57));
}

}  // namespace
}  // namespace syncer
