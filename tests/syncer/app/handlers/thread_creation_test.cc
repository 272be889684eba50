/*
 * Sends START_THREAD requests and checks what they leave in the database: whether an existing chat
 * is reused, which class and title a new thread gets, and which members, messages, folder entries
 * and invitations are stored with it. The fixture stores five named users; To builds a request for
 * some of them, Start sends it, and Started also loads the resulting thread. Tests that compare
 * metrics take them once beforehand, so that the comparison covers just the calls that follow.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using proto::threads::ThreadEnum;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

std::string UserId(int number) { return ServerId(proto::id::USER, number); }

class StartThreadTest : public HandlersTest {
 protected:
  // User numbers start at 2: index 0, Ann, becomes UserId(2) and index 4, Ed, becomes UserId(6).
  // The expected titles depend on this mapping and on the full and first names being different.
  StartThreadTest() {
    const char* names[][2] = {
        {"Ann Lee", "Ann"}, {"Bo Kim", "Bo"}, {"Cy Roe", "Cy"}, {"Di Poe", "Di"}, {"Ed Ash", "Ed"}};
    for (int i = 0; i < 5; ++i) {
      User user;
      user.set_id(UserId(i + 2));
      user.set_name(names[i][0]);
      user.set_first_name(names[i][1]);
      EXPECT_TRUE(Write(user));
    }
  }

  std::optional<proto::handlers::StartThread_Response> Start(
      const proto::handlers::StartThread_Request& request, Changes* changes = nullptr) {
    // Stands in when the caller passes no changes; it lives until the call has returned, which is
    // as long as the pointer is needed.
    Changes own(Changes::LOCAL);
    return Call<proto::handlers::StartThread_Response>(proto::handlers::START_THREAD, request,
                                                       changes ? changes : &own);
  }
  proto::handlers::StartThread_Request To(const std::vector<int>& users) {
    proto::handlers::StartThread_Request request;
    for (int number : users) request.add_user_ids(UserId(number));
    return request;
  }
  Thread Started(const proto::handlers::StartThread_Request& request) {
    const auto response = Start(request);
    EXPECT_TRUE(response);
    // If the call gave no response, the expectation above has already recorded the failure. The
    // lookup and the fallback to a blank Thread then let the test go on instead of reading an
    // empty optional.
    const std::optional<Thread> thread = Load<Thread>(response ? response->thread_id() : "");
    EXPECT_TRUE(thread);
    return thread.value_or(Thread());
  }
  // The members other than the user, by user id.
  std::vector<std::string> Recipients(const std::string& thread_id) {
    std::vector<std::string> users;
    // The index yields ids of ThreadMember objects, not of users, so each member is loaded to
    // reach its user id.
    for (const std::string& id : ReadIndex("ThreadMember/" + thread_id)) {
      const ThreadMember member = *Load<ThreadMember>(id);
      if (member.user_id() != USER_ID_) users.push_back(member.user_id());
    }
    return users;
  }
};

TEST_F(StartThreadTest, ExistingChatIsReusedForOnePerson) {
  // The contact links user 2 to thread 7, which is stored beside it, so a chat with this person
  // exists before the request arrives.
  Contact contact;
  contact.set_id(ServerId(proto::id::CONTACT, 1));
  contact.set_user_id(UserId(2));
  contact.set_thread_id(ServerId(proto::id::THREAD, 7));
  Thread chat;
  chat.set_id(contact.thread_id());
  ASSERT_TRUE(Write({&contact, &chat}));
  TakeMetrics();

  Changes changes(Changes::LOCAL);
  auto response = Start(To({2}), &changes);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->thread_id(), chat.id());
  // Reuse without a message is a pure lookup: no object is reported as changed and no metric is
  // counted.
  EXPECT_TRUE(changes.ids().empty());
  EXPECT_TRUE(TakeMetrics().empty());

  // With a message, the message goes into the chat as SEND_MESSAGE sends it.
  proto::handlers::StartThread_Request request = To({2});
  request.mutable_message()->set_text("hi");
  // Asking outright for the class that one person would give anyway does not prevent the reuse.
  request.set_thread_class(ThreadEnum::TWO_PERSON_CHAT);
  response = Start(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->thread_id(), chat.id());
  const std::vector<std::string> messages = ReadIndex("Message/" + chat.id());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(Load<Message>(messages[0])->text(), "hi");
  const auto metrics = TakeMetrics();
  // The call counts as a sent message and not as a started thread, because no thread was created.
  EXPECT_EQ(metrics.count("client_send_message"), 1u);
  EXPECT_EQ(metrics.count("start_thread"), 0u);

  // A title, even an empty one, asks for a new thread.
  request.set_title("");
  response = Start(request);
  ASSERT_TRUE(response);
  EXPECT_NE(response->thread_id(), chat.id());
  // The title matters by being set on the request; the new thread still ends up without a title
  // field.
  EXPECT_FALSE(Load<Thread>(response->thread_id())->has_title());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(StartThreadTest, ClassIsRequestedOrFollowsThePeopleAndFolders) {
  Folder folder;
  folder.set_id(ServerId(proto::id::FOLDER, 1));
  ASSERT_TRUE(Write(folder));
  // Users, contacts and folders are how many of each the request names. One user or one contact
  // alone gives a two-person chat; a second person or a folder makes it a group. For example, {1,
  // 1, 0} names two people and {0, 0, 1} names none, yet both expect GROUP_CHAT. An expected
  // nullopt means that the thread has no class, and a requested class wins over the counting.
  const struct {
    int users, contacts, folders;
    std::optional<ThreadEnum::Class> requested;
    std::optional<ThreadEnum::Class> expected;
  } cases[] = {
      {1, 0, 0, {}, ThreadEnum::TWO_PERSON_CHAT},
      {0, 1, 0, {}, ThreadEnum::TWO_PERSON_CHAT},
      {1, 0, 1, {}, ThreadEnum::GROUP_CHAT},
      {2, 0, 0, {}, ThreadEnum::GROUP_CHAT},
      {1, 1, 0, {}, ThreadEnum::GROUP_CHAT},
      {0, 0, 1, {}, ThreadEnum::GROUP_CHAT},
      {0, 0, 0, {}, std::nullopt},
      {2, 0, 0, ThreadEnum::DOCUMENT, ThreadEnum::DOCUMENT},
  };
  for (const auto& c : cases) {
    proto::handlers::StartThread_Request request;
    for (int i = 0; i < c.users; ++i) request.add_user_ids(UserId(i + 2));
    for (int i = 0; i < c.contacts; ++i) request.add_contacts()->add_emails("x@example.com");
    for (int i = 0; i < c.folders; ++i) request.add_folder_ids(folder.id());
    if (c.requested) request.set_thread_class(*c.requested);
    const Thread thread = Started(request);
    // Presence is checked apart from the value, since the getter of an unset field returns a
    // default that could pass for a real class.
    EXPECT_EQ(thread.has_thread_class(), c.expected.has_value())
        << c.users << c.contacts << c.folders;
    if (c.expected) {
      EXPECT_EQ(thread.thread_class(), *c.expected) << c.users << c.contacts;
    }
  }
}

TEST_F(StartThreadTest, GroupChatIsNamedAfterItsPeople) {
  const Thread two = Started(To({2, 3}));
  // The pictures include the user, listed first, while the title made from names leaves the user
  // out.
  EXPECT_THAT(two.inbox_record().snippet_picture_user_ids(),
              ElementsAre(USER_ID_, UserId(2), UserId(3)));
  EXPECT_EQ(two.inbox_record().title_from_other_user_names(), "Ann, Bo");
  EXPECT_EQ(two.inbox_record().effective_title(), "Ann, Bo");
  EXPECT_THAT(Recipients(two.id()), testing::UnorderedElementsAre(UserId(2), UserId(3)));

  // Five other people: the first three are named and the remaining 5 - 3 = 2 are shown as a
  // number.
  EXPECT_EQ(Started(To({2, 3, 4, 5, 6})).inbox_record().effective_title(), "Ann, Bo, Cy + 2");
  // A chat of two shows the other person by full name.
  EXPECT_EQ(Started(To({4})).inbox_record().effective_title(), "Cy Roe");

  proto::handlers::StartThread_Request titled = To({2, 3});
  titled.set_title("Launch");
  const Thread launch = Started(titled);
  EXPECT_EQ(launch.title(), "Launch");
  EXPECT_EQ(launch.inbox_record().effective_title(), "Launch");
  // A given title takes over the effective title, but the title made from names is still filled
  // in.
  EXPECT_EQ(launch.inbox_record().title_from_other_user_names(), "Ann, Bo");
}

TEST_F(StartThreadTest, UsersOwnIdMakesNoRecipient) {
  TakeMetrics();
  proto::handlers::StartThread_Request request;
  request.add_user_ids(USER_ID_);
  const Thread thread = Started(request);
  // The user's own id still counts when the class is chosen, as one person, although it adds
  // neither a recipient nor a picture.
  EXPECT_EQ(thread.thread_class(), ThreadEnum::TWO_PERSON_CHAT);
  EXPECT_THAT(Recipients(thread.id()), IsEmpty());
  EXPECT_THAT(thread.inbox_record().snippet_picture_user_ids(), IsEmpty());
  EXPECT_EQ(thread.inbox_record().effective_title(), "Untitled");
  EXPECT_THAT(
      TakeMetrics(),
      ElementsAre(Pair("start_thread", std::map<std::string, std::string>{
                                           {"num_invitees", "0"}, {"num_recipients", "0"}})));
}

TEST_F(StartThreadTest, NewThreadCarriesItsMessageEntriesAndInvitations) {
  Folder folder;
  folder.set_id(ServerId(proto::id::FOLDER, 1));
  ASSERT_TRUE(Write(folder));
  proto::handlers::StartThread_Request request = To({2});
  request.add_folder_ids(folder.id());
  request.add_folder_ids(ServerId(proto::id::FOLDER, 2));  // Not stored: passed over.
  // A phone number has no user id to make a member from, so it ends up as an invitation. That
  // gives the one invitee in the metrics, next to user 2 as the one recipient.
  request.add_contacts()->add_phone_numbers("+15550100");
  request.mutable_message()->set_text("Welcome");
  TakeMetrics();
  Changes changes(Changes::LOCAL);
  const auto response = Start(request, &changes);
  ASSERT_TRUE(response);
  const Thread thread = *Load<Thread>(response->thread_id());
  EXPECT_TRUE(ID::IsTempId(thread.id()));
  // Nothing in this test moves the manual clock, so the inbox position and the message's creation
  // time below both equal its start value.
  EXPECT_EQ(thread.inbox_position(), test::ManualClock::START_USEC_);
  EXPECT_THAT(thread.reachable_permits(), ElementsAre(proto::access::ALL));

  const std::vector<std::string> messages = ReadIndex("Message/" + thread.id());
  ASSERT_EQ(messages.size(), 1u);
  const Message message = *Load<Message>(messages[0]);
  EXPECT_EQ(message.created_usec(), test::ManualClock::START_USEC_);
  EXPECT_EQ(message.author_id(), USER_ID_);
  EXPECT_EQ(message.root_id(), thread.id());
  EXPECT_EQ(thread.inbox_record().snippet_message().id(), message.id());

  const std::vector<std::string> entries = ReadIndex("FolderObject/object/" + thread.id());
  // Two folders were requested, but just the stored one yields an entry; the unknown id does not
  // make the request fail.
  ASSERT_EQ(entries.size(), 1u);
  const FolderObject entry = *Load<FolderObject>(entries[0]);
  EXPECT_EQ(entry.folder_id(), folder.id());
  EXPECT_FALSE(entry.has_position());

  const std::vector<std::string> invited = ReadIndex("InvitedThreadMember/" + thread.id());
  ASSERT_EQ(invited.size(), 1u);
  EXPECT_EQ(Load<InvitedThreadMember>(invited[0])->contact_info(), "+15550100");
  EXPECT_THAT(Recipients(thread.id()), ElementsAre(UserId(2)));
  EXPECT_THAT(
      TakeMetrics(),
      ElementsAre(Pair("start_thread", std::map<std::string, std::string>{
                                           {"num_invitees", "1"}, {"num_recipients", "1"}})));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(StartThreadTest, ChannelStaysOutOfTheInbox) {
  proto::handlers::StartThread_Request request = To({2, 3});
  request.set_thread_class(ThreadEnum::CHANNEL);
  // The group started in the test above does get an inbox position, so its absence here comes with
  // the requested class.
  EXPECT_FALSE(Started(request).has_inbox_position());
}

}  // namespace
}  // namespace syncer
