/*
 * Checks the handlers that change the user's own record: the full and the limited update, observed
 * workgroups and task choices. The fixture only builds a user in memory; its Run method stores the
 * user it is given, calls the handler and loads the result. Most checks compare that result with
 * an expected user, including the dirty list, where each change appends its field number even if
 * the number is already there. The last test stores no user at all and expects each of the
 * handlers to fail.
 */
#include <gmock/gmock.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using google::protobuf::util::MessageDifferencer;
using proto::handlers::UpdateUser_Request;
using proto::handlers::UpdateUserLimited_Request;
using testing::ElementsAre;

proto::users::RecentlyPickedColor Color(const std::string& color, std::int64_t usec) {
  proto::users::RecentlyPickedColor entry;
  entry.set_color(color);
  entry.set_last_use_usec(usec);
  return entry;
}

// Entries may share a hash and differ in thread, which lets the tests show that the hash decides
// what is replaced and which entry remains.
proto::users::RecentlyPickedImage Image(const std::string& hash, std::int64_t thread,
                                        bool deleted = false) {
  proto::users::RecentlyPickedImage entry;
  entry.mutable_original()->set_hash(hash);
  entry.set_thread_id(ServerId(proto::id::THREAD, thread));
  if (deleted) entry.set_deleted(true);
  return entry;
}

proto::users::Email Email(const std::string& address, bool notify) {
  proto::users::Email email;
  email.set_address(address);
  email.set_send_notifications(notify);
  return email;
}

// The constructor fills user_ without writing it, so the store has no user until a test calls Run.
// The test for a missing user depends on this.
class UserHandlersTest : public HandlersTest {
 protected:
  UserHandlersTest() {
    user_.set_id(USER_ID_);
    user_.set_name("Ada");
    user_.set_gender(proto::users::Gender::FEMALE);
    user_.set_country("GB");
    *user_.add_recently_picked_colors() = Color("red", 1);
    *user_.add_recently_picked_colors() = Color("blue", 2);
    // This entry has a time but no sticker. A later case sends another of the same kind to see the
    // two matched.
    user_.add_recently_picked_stickers()->set_last_use_usec(1);
    *user_.add_recently_picked_images() = Image("h", 1);
    *user_.add_recently_picked_images() = Image("k", 2);
    *user_.add_recently_picked_images() = Image("h", 3);
    user_.add_recent_task_searches()->set_query_string("q");
    *user_.add_emails() = Email("ada@example.com", true);
    *user_.add_unverified_emails() = Email("old@example.com", true);
    user_.add_pictures()->set_hash("p1");
    user_.add_pictures()->set_hash("p2");
    // Stored as false so that a case below can send true and show that this setting is not taken
    // over.
    user_.mutable_notification_settings()->set_show_in_inbox(false);
    user_.mutable_notification_settings()->set_mobile_settings(
        proto::users::NotificationSettings::NONE);
    user_.add_personal_task_thread_ids("old");
    // The stored keys are k2 and k3. A case below adds k1, removes k2 and leaves k3 alone, so all
    // three outcomes show up in one list.
    proto::elements::ElementPreferences* prefs = user_.add_element_preferences();
    prefs->set_element_config_id("C");
    prefs->add_prefs()->set_key("k2");
    prefs->mutable_prefs(0)->set_value("y");
    prefs->add_prefs()->set_key("k3");
    prefs->mutable_prefs(1)->set_value("z");
  }

  // Stores `user`, runs the handler on the request and returns the stored user.
  template <typename Response, typename Request>
  std::optional<User> Run(proto::handlers::Handler handler, const Request& request,
                          const User& user) {
    // Writing first replaces whatever an earlier call left, so cases in a loop do not build on
    // each other.
    EXPECT_TRUE(Write(user));
    Changes changes(Changes::LOCAL);
    // An empty result means that the handler failed or that no user could be loaded. Callers
    // assert on it before they read any field.
    if (!Call<Response>(handler, request, &changes)) return {};
    return Load<User>(USER_ID_);
  }
  std::optional<User> Update(const UpdateUser_Request& request, const User& user) {
    return Run<proto::handlers::UpdateUser_Response>(proto::handlers::UPDATE_USER, request, user);
  }

  User user_;
};

// Each case describes one request together with the user it should produce. Comparing whole users
// also catches changes to fields that a case does not mention.
TEST_F(UserHandlersTest, UpdateChangesWhatTheRequestCarriesAndMarksIt) {
  const struct {
    const char* name;
    // Receives an empty request and a copy of the starting user, and edits both. A case that
    // leaves the user alone expects success without any change or mark.
    std::function<void(UpdateUser_Request*, User*)> change;
    // The stored user has marked the colors already.
    bool marked = false;
  } cases[] = {
      {"nothing", [](UpdateUser_Request*, User*) {}},
      {"colors picked again go to the end",
       [](UpdateUser_Request* r, User* u) {
         *r->add_recently_picked_colors() = Color("blue", 9);
         *r->add_recently_picked_colors() = Color("green", 9);
         // Stored are red and blue. The old blue goes, then both picks are appended, which gives
         // red, blue at 9, green at 9 and a single mark for the field.
         u->mutable_recently_picked_colors()->DeleteSubrange(1, 1);
         *u->add_recently_picked_colors() = Color("blue", 9);
         *u->add_recently_picked_colors() = Color("green", 9);
         u->add_dirty(84);
       }},
      {"a color picked twice is listed twice",
       [](UpdateUser_Request* r, User* u) {
         *r->add_recently_picked_colors() = Color("green", 9);
         *r->add_recently_picked_colors() = Color("green", 9);
         *u->add_recently_picked_colors() = Color("green", 9);
         *u->add_recently_picked_colors() = Color("green", 9);
         // A pick replaces what was stored before the request, not another pick of the same
         // request. The list becomes red, blue, green, green, still with one mark.
         u->add_dirty(84);
       }},
      {"a mark already listed is listed again",
       [](UpdateUser_Request* r, User* u) {
         *r->add_recently_picked_colors() = Color("red", 9);
         // The user already carries this mark, so the dirty list ends up with it twice. Marks are
         // appended without looking for an earlier one.
         u->mutable_recently_picked_colors()->DeleteSubrange(0, 1);
         *u->add_recently_picked_colors() = Color("red", 9);
         u->add_dirty(84);
       },
       /*marked=*/true},
      {"a sticker without its sticker has the empty key",
       [](UpdateUser_Request* r, User* u) {
         // Neither entry names a sticker, so their keys are equal and the new one takes the old
         // one's place. The list keeps one entry, now with time 9.
         r->add_recently_picked_stickers()->set_last_use_usec(9);
         u->mutable_recently_picked_stickers(0)->set_last_use_usec(9);
         u->add_dirty(86);
       }},
      {"a deleted image removes all of its hash",
       [](UpdateUser_Request* r, User* u) {
         *r->add_recently_picked_images() = Image("h", 4, true);
         // Stored are h from thread 1, k from thread 2 and h from thread 3. Both h entries go
         // although the request names thread 4, and the deleted entry itself is kept at the end.
         u->clear_recently_picked_images();
         *u->add_recently_picked_images() = Image("k", 2);
         *u->add_recently_picked_images() = Image("h", 4, true);
         u->add_dirty(98);
       }},
      {"emojis",
       [](UpdateUser_Request* r, User* u) {
         r->add_recently_picked_emojis()->set_emoji_name("tada");
         u->add_recently_picked_emojis()->set_emoji_name("tada");
         u->add_dirty(87);
       }},
      {"task searches only grow",
       [](UpdateUser_Request* r, User* u) {
         // The query "q" is stored already and is appended again, unlike a color, whose older
         // entry would be taken out.
         r->add_recent_task_searches()->set_query_string("q");
         u->add_recent_task_searches()->set_query_string("q");
         u->add_dirty(81);
       }},
      {"milestones by name",
       [](UpdateUser_Request* r, User* u) {
         // A known name sets the flag of that name. An unknown one is skipped and does not fail
         // the request.
         r->add_usage_milestones("created_document");
         r->add_usage_milestones("no_such_milestone");
         u->mutable_usage_milestones()->set_created_document(true);
         u->add_dirty(24);
       }},
      {"seen places of the scoped search",
       [](UpdateUser_Request* r, User* u) {
         // The same place sent twice is stored twice. The nested feature usage has a dirty list of
         // its own, so the change is marked there with 2 and on the user with 96, once each.
         r->add_scoped_search_nux_seen_locations(proto::navigation::INBOX);
         r->add_scoped_search_nux_seen_locations(proto::navigation::INBOX);
         u->mutable_feature_usage()->add_scoped_search_nux_seen_locations(proto::navigation::INBOX);
         u->mutable_feature_usage()->add_scoped_search_nux_seen_locations(proto::navigation::INBOX);
         u->mutable_feature_usage()->add_dirty(2);
         u->add_dirty(96);
       }},
      {"element preferences",
       [](UpdateUser_Request* r, User* u) {
         proto::elements::ElementPreferences* prefs = r->mutable_element_preferences();
         prefs->set_element_config_id("C");
         prefs->add_prefs()->set_key("k1");
         prefs->mutable_prefs(0)->set_value("x");
         // A key without a value asks for removal, so the stored k2 with the value "y" disappears.
         prefs->add_prefs()->set_key("k2");
         // k1 as given, k2 gone, k3 as it was.
         proto::elements::ElementPreferences* stored = u->mutable_element_preferences(0);
         // This has to be a copy taken before the list is cleared, since a reference to the entry
         // would not keep its contents. The expected order is k1, then k3.
         const auto untouched = stored->prefs(1);
         stored->clear_prefs();
         *stored->add_prefs() = prefs->prefs(0);
         *stored->add_prefs() = untouched;
         // Keys are recorded per element config, and a removed key is listed as well as a new one.
         // k3 was not in the request and is absent here.
         auto* dirty = u->add_dirty_element_preferences();
         dirty->set_element_config_id("C");
         dirty->add_keys("k1");
         dirty->add_keys("k2");
         u->add_dirty(74);
       }},
      {"a gender unchanged is not marked",
       [](UpdateUser_Request* r, User*) { r->set_gender(proto::users::Gender::FEMALE); }},
      {"a gender changed",
       [](UpdateUser_Request* r, User* u) {
         r->set_gender(proto::users::Gender::NEUTRAL);
         u->set_gender(proto::users::Gender::NEUTRAL);
         u->add_dirty(7);
       }},
      {"an address that notifies already",
       [](UpdateUser_Request* r, User*) {
         *r->mutable_modified_email() = Email("ada@example.com", true);
       }},
      {"an address that stops notifying",
       [](UpdateUser_Request* r, User* u) {
         *r->mutable_modified_email() = Email("ada@example.com", false);
         // The address selects the entry and only its flag changes. The case before sends the
         // value that is already stored and gets no mark.
         u->mutable_emails(0)->set_send_notifications(false);
         u->add_dirty(23);
       }},
      {"an address that the user lacks",
       [](UpdateUser_Request* r, User*) {
         *r->mutable_modified_email() = Email("bob@example.com", false);
         // The address is unknown both to the change and to the removal. Each is passed over, and
         // the request succeeds without a mark.
         r->mutable_email_to_remove()->set_address("bob@example.com");
       }},
      {"an unverified address removed",
       [](UpdateUser_Request* r, User* u) {
         // The address is found among the unverified ones, so only that list changes and the
         // verified address stays.
         r->mutable_email_to_remove()->set_address("old@example.com");
         u->clear_unverified_emails();
         u->add_dirty(40);
       }},
      {"pictures replace all",
       [](UpdateUser_Request* r, User* u) {
         // The request's list takes the place of the stored one: p1 and p2 go and p3 remains.
         // Recently picked items are merged instead.
         r->add_pictures()->set_hash("p3");
         u->clear_pictures();
         u->add_pictures()->set_hash("p3");
         u->add_dirty(13);
       }},
      {"empty task thread ids are dropped",
       [](UpdateUser_Request* r, User* u) {
         // The list is replaced here too, so "old" goes. Of "a", "" and "b" only the first and the
         // last are stored.
         for (const char* id : {"a", "", "b"}) r->add_personal_task_thread_ids(id);
         u->clear_personal_task_thread_ids();
         u->add_personal_task_thread_ids("a");
         u->add_personal_task_thread_ids("b");
         u->add_dirty(90);
       }},
      {"the language alone",
       [](UpdateUser_Request* r, User* u) {
         r->set_language("fr");
         u->set_language("fr");
         u->add_dirty(51);
       }},
      {"one notification setting",
       [](UpdateUser_Request* r, User* u) {
         // The request carries two settings but only the desktop one is taken over. show_in_inbox
         // stays false and the mobile setting stays NONE, so the stored message is not replaced as
         // a whole.
         r->mutable_notification_settings()->set_desktop_settings(
             proto::users::NotificationSettings::ALL_ACTIVITY);
         r->mutable_notification_settings()->set_show_in_inbox(true);
         u->mutable_notification_settings()->set_desktop_settings(
             proto::users::NotificationSettings::ALL_ACTIVITY);
         u->add_dirty(39);
       }},
      {"the numbers in the service's order",
       [](UpdateUser_Request* r, User* u) {
         // The request is filled in a different order from the expected marks, which shows that
         // the order of the setters does not matter. ignored_flag is set as well, yet it changes
         // nothing on the user and adds no mark.
         r->set_banner_dismissed_sequence(4);
         r->set_snake_high_score(3);
         r->mutable_user_preferences();
         r->set_read_signals_usec(2);
         r->set_seen_signals_usec(1);
         r->set_ignored_flag(true);
         u->set_seen_signals_usec(1);
         u->set_read_signals_usec(2);
         // An empty preferences message still counts as given: it becomes present on the user and
         // is marked.
         u->mutable_user_preferences();
         u->set_snake_high_score(3);
         u->set_banner_dismissed_sequence(4);
         for (const int field : {30, 106, 55, 97, 109}) u->add_dirty(field);
       }},
  };
  for (const auto& c : cases) {
    User user = user_;
    if (c.marked) user.add_dirty(User::kRecentlyPickedColorsFieldNumber);
    UpdateUser_Request request;
    // The copy is made after the earlier mark is added, so a marked case expects that mark and the
    // new one. Copied sooner, it would lack the first.
    User expected = user;
    c.change(&request, &expected);
    const std::optional<User> stored = Update(request, user);
    ASSERT_TRUE(stored) << c.name;
    std::string difference;
    MessageDifferencer differencer;
    // The output string has to be set before Compare, which writes the differences into it.
    // Repeated fields are compared in order by default, so the sequence of marks counts too.
    differencer.ReportDifferencesToString(&difference);
    EXPECT_TRUE(differencer.Compare(expected, *stored)) << c.name << "\n" << difference;
  }
  EXPECT_TRUE(test::IsConsistent(db_));
}

// The limited request is a different message, but its fields end up in the same user fields with
// the same marks: 98 for images and 106 for read signals, as in the full update.
TEST_F(UserHandlersTest, LimitedUpdateReadsItsOwnFieldNumbers) {
  UpdateUserLimited_Request request;
  request.set_selected_slide_layout_picker_tab_id("tab");
  request.set_read_signals_usec(7);
  *request.add_recently_picked_images() = Image("k", 5);
  const std::optional<User> stored = Run<proto::handlers::UpdateUserLimited_Response>(
      proto::handlers::UPDATE_USER_LIMITED, request, user_);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->read_signals_usec(), 7);
  EXPECT_EQ(stored->selected_slide_layout_picker_tab_id(), "tab");
  // Two h entries and one k were stored. The new k replaces the old one and goes to the end, so
  // the size stays 3 and index 2 holds thread 5.
  ASSERT_EQ(stored->recently_picked_images_size(), 3);
  EXPECT_EQ(stored->recently_picked_images(2).thread_id(), ServerId(proto::id::THREAD, 5));
  // The marks do not follow the order of the setters above: the tab id was set first and its mark
  // 108 comes last.
  EXPECT_THAT(stored->dirty(), ElementsAre(106, 98, 108));
}

// A known workgroup is updated in place and an unknown one is appended, both with the current time
// of the clock. The request names the unknown one first, so the stored order shows that existing
// entries keep their position.
TEST_F(UserHandlersTest, ObservedWorkgroupsTakeOneTime) {
  const std::string seen = ServerId(proto::id::WORKGROUP, 1);
  const std::string unseen = ServerId(proto::id::WORKGROUP, 2);
  User user = user_;
  proto::users::WorkgroupObservation* observation = user.add_workgroup_observations();
  observation->set_workgroup_id(seen);
  // The old time must be overwritten while the count of 3 below has to survive, so an entry is
  // changed rather than built anew.
  observation->set_observed_usec(5);
  observation->set_unseen_count(3);

  proto::handlers::MarkWorkgroupsAsObserved_Request request;
  request.add_workgroup_ids(unseen);
  request.add_workgroup_ids(seen);
  const std::optional<User> stored = Run<proto::handlers::MarkWorkgroupsAsObserved_Response>(
      proto::handlers::MARK_WORKGROUPS_AS_OBSERVED, request, user);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->workgroup_observations_size(), 2);
  EXPECT_EQ(stored->workgroup_observations(0).workgroup_id(), seen);
  EXPECT_EQ(stored->workgroup_observations(0).observed_usec(), clock_.Now());
  EXPECT_EQ(stored->workgroup_observations(0).unseen_count(), 3);
  EXPECT_EQ(stored->workgroup_observations(1).workgroup_id(), unseen);
  EXPECT_EQ(stored->workgroup_observations(1).observed_usec(), clock_.Now());
  // Two entries changed, but the list is marked once for the request.
  EXPECT_THAT(stored->dirty(), ElementsAre(46));

  // No ids: nothing is written.
  Changes changes(Changes::LOCAL);
  EXPECT_TRUE(Call<proto::handlers::MarkWorkgroupsAsObserved_Response>(
      proto::handlers::MARK_WORKGROUPS_AS_OBSERVED,
      proto::handlers::MarkWorkgroupsAsObserved_Request(), &changes));
  EXPECT_TRUE(changes.empty());
}

// A missing choice leaves its field unset, which is different from false. The expected entry for
// "a" depends on this: hidden is false there and pinned is absent.
User_TaskChange TaskEntry(const std::string& id, std::optional<bool> pinned,
                          std::optional<bool> hidden) {
  User_TaskChange task;
  task.set_task_id(id);
  if (pinned) task.set_pinned(*pinned);
  if (hidden) task.set_hidden(*hidden);
  return task;
}

// Stored are a pinned, b hidden and a hidden. A change to "a" goes to the later of its two
// entries, and changes to an unknown task are appended.
TEST_F(UserHandlersTest, TaskChoicesGoToTheLaterEntryOrANewOneEach) {
  User user = user_;
  *user.add_task_changes() = TaskEntry("a", true, {});
  *user.add_task_changes() = TaskEntry("b", {}, true);
  *user.add_task_changes() = TaskEntry("a", {}, true);
  proto::handlers::UpdateTasks_Request request;
  const auto change = [&](const std::string& id, std::optional<bool> pinned,
                          std::optional<bool> hidden) {
    proto::handlers::UpdateTasks_Request_TaskChange* entry = request.add_task_changes();
    entry->set_task_id(id);
    if (pinned) entry->set_pinned(*pinned);
    if (hidden) entry->set_hidden(*hidden);
  };
  change("a", {}, false);
  // Both changes for "c" add an entry of their own, because the second does not find the one that
  // the first has just added. They are not merged into one entry with both choices.
  change("c", true, {});
  change("c", {}, true);
  // An entry without any choice leaves the stored "b" hidden as it was and adds nothing.
  change("b", {}, {});

  std::optional<User> stored =
      Run<proto::handlers::UpdateTasks_Response>(proto::handlers::UPDATE_TASKS, request, user);
  ASSERT_TRUE(stored);
  // The full list should read a pinned, b hidden, a not hidden, c pinned, c hidden. Only index 2
  // changes among the stored entries.
  User expected = user;
  *expected.mutable_task_changes(2) = TaskEntry("a", {}, false);
  *expected.add_task_changes() = TaskEntry("c", true, {});
  *expected.add_task_changes() = TaskEntry("c", {}, true);
  expected.add_dirty(User::kTaskChangesFieldNumber);
  EXPECT_TRUE(MessageDifferencer::Equals(*stored, expected)) << stored->ShortDebugString();

  // No changes: the list is marked all the same, once more.
  stored = Run<proto::handlers::UpdateTasks_Response>(
      proto::handlers::UPDATE_TASKS, proto::handlers::UpdateTasks_Request(), *stored);
  ASSERT_TRUE(stored);
  // The user went into this run with one mark from the run before, so the dirty list now holds the
  // same number twice.
  expected.add_dirty(User::kTaskChangesFieldNumber);
  EXPECT_TRUE(MessageDifferencer::Equals(*stored, expected)) << stored->ShortDebugString();
}

// Nothing is written before the calls, so there is no user to load. One Changes is shared by all
// four calls, and its final check therefore covers each of them.
TEST_F(UserHandlersTest, WithoutTheUserEveryUpdateFails) {
  Changes changes(Changes::LOCAL);
  UpdateUser_Request full;
  full.set_language("fr");
  EXPECT_FALSE(
      Call<proto::handlers::UpdateUser_Response>(proto::handlers::UPDATE_USER, full, &changes));
  // Even an empty limited request fails here, so the user is needed regardless of what the request
  // carries.
  EXPECT_FALSE(Call<proto::handlers::UpdateUserLimited_Response>(
      proto::handlers::UPDATE_USER_LIMITED, UpdateUserLimited_Request(), &changes));
  proto::handlers::MarkWorkgroupsAsObserved_Request observed;
  // An id is needed for this check: with an empty list the handler has nothing to write and
  // succeeds in the test above.
  observed.add_workgroup_ids(ServerId(proto::id::WORKGROUP, 1));
  EXPECT_FALSE(Call<proto::handlers::MarkWorkgroupsAsObserved_Response>(
      proto::handlers::MARK_WORKGROUPS_AS_OBSERVED, observed, &changes));
  EXPECT_FALSE(Call<proto::handlers::UpdateTasks_Response>(
      proto::handlers::UPDATE_TASKS, proto::handlers::UpdateTasks_Request(), &changes));
  EXPECT_TRUE(changes.empty());
  // A failed update must not create the user as a side effect.
  EXPECT_FALSE(Load<User>(USER_ID_));
}

}  // namespace
}  // namespace syncer
