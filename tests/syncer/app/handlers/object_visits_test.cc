/*
 * Checks RECORD_OBJECT_VISIT, which maintains the list of recent items inside the user's generated
 * sidebar. The sidebar is found through the user's sidebar_folder_id, and the visited thread or
 * folder goes to the front of its list. The fixture stores a sidebar with three items; the tests
 * call Visit and read the list back from the database with RecentItems. One further test covers
 * UPDATE_OBJECT_TAG, which succeeds without changing anything.
 */
#include <gmock/gmock.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/affinity.pb.h"
#include "proto/sidebar.pb.h"
#include "tests/syncer/app/handlers/folders_fixture.h"

namespace syncer {
namespace {

using google::protobuf::util::MessageDifferencer;
using proto::affinity::ObjectType;
using testing::ElementsAre;
using testing::IsEmpty;

class ObjectVisitsTest : public FoldersTest {
 protected:
  ObjectVisitsTest() {
    Folder sidebar = MakeFolder(sidebar_id_);
    // An arbitrary value that a visit has to leave alone; the first test reads it back.
    sidebar.mutable_generated_sidebar()->set_created_usec(42);
    AddItem(&sidebar, ObjectType::THREAD, ThreadId(1), 5);
    AddItem(&sidebar, ObjectType::FOLDER, FolderId(10), 4);
    AddItem(&sidebar, ObjectType::THREAD, ThreadId(2), 3);
    EXPECT_TRUE(Write(sidebar));
  }

  static void AddItem(Folder* folder, ObjectType type, const std::string& id,
                      std::int64_t priority) {
    // Items are appended, so the order of the calls is the order of the list; the priority does
    // not sort it.
    proto::sidebar::SidebarItem* item = folder->mutable_generated_sidebar()->add_recent_items();
    item->set_object_type(type);
    item->set_object_id(id);
    item->set_priority(priority);
  }
  // Whether the call succeeded; `changes` receives what it wrote.
  bool Visit(const std::string& object_id, std::optional<std::int64_t> priority, Changes* changes) {
    proto::handlers::RecordObjectVisit_Request request;
    request.set_object_id(object_id);
    // Left absent when not given, not sent as 0, so that the handler's own choice for a missing
    // priority is what gets tested.
    if (priority) request.set_priority(*priority);
    return Call<proto::handlers::RecordObjectVisit_Response>(proto::handlers::RECORD_OBJECT_VISIT,
                                                             request, changes)
        .has_value();
  }
  bool Visit(const std::string& object_id, std::optional<std::int64_t> priority = {}) {
    Changes changes(Changes::LOCAL);
    return Visit(object_id, priority, &changes);
  }
  // The recent items as "id:type:priority".
  std::vector<std::string> RecentItems() const {
    std::vector<std::string> items;
    const Folder sidebar = Stored<Folder>(sidebar_id_);
    for (const proto::sidebar::SidebarItem& item : sidebar.generated_sidebar().recent_items()) {
      // The type is printed as its number, 2 for a thread and 1 for a folder. The "-" keeps an
      // absent priority apart from a stored 0.
      items.push_back(item.object_id() + ":" + std::to_string(item.object_type()) + ":" +
                      (item.has_priority() ? std::to_string(item.priority()) : "-"));
    }
    return items;
  }
};

TEST_F(ObjectVisitsTest, VisitedObjectComesFirstOnce) {
  Changes changes(Changes::LOCAL);
  // Thread 2 stood last with priority 3. Its item moves to the front and takes the 9, while the
  // other two keep their order.
  ASSERT_TRUE(Visit(ThreadId(2), 9, &changes));
  EXPECT_THAT(RecentItems(),
              ElementsAre(ThreadId(2) + ":2:9", ThreadId(1) + ":2:5", FolderId(10) + ":1:4"));
  EXPECT_THAT(changes.ids(), ElementsAre(sidebar_id_));

  // A new one adds an item; a visit without a priority gives it 0.
  ASSERT_TRUE(Visit(FolderId(11)));
  // A temporary id is accepted like one from the server, though no object was written under it.
  const std::string temp_thread = ID::NewTempId(proto::id::THREAD);
  ASSERT_TRUE(Visit(temp_thread, 1));
  // The latest visit comes first whatever its priority: folder 11 with 0 stands before thread 2
  // with 9.
  EXPECT_THAT(RecentItems(),
              ElementsAre(temp_thread + ":2:1", FolderId(11) + ":1:0", ThreadId(2) + ":2:9",
                          ThreadId(1) + ":2:5", FolderId(10) + ":1:4"));

  // The sidebar is the service's to compute: nothing of it goes back.
  const Folder sidebar = Stored<Folder>(sidebar_id_);
  EXPECT_EQ(sidebar.generated_sidebar().created_usec(), 42);
  EXPECT_THAT(sidebar.dirty(), IsEmpty());
  EXPECT_THAT(DirtyIds(), IsEmpty());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(ObjectVisitsTest, OnlyThreadsAndFoldersAreVisited) {
  // Kept to show that the refused calls leave the stored sidebar equal in every field, not just in
  // its recent items.
  const Folder before = Stored<Folder>(sidebar_id_);
  for (const std::string& id :
       {ServerId(proto::id::DOCUMENT, 1), ServerId(proto::id::MESSAGE, 1),
        ID::NewTempId(proto::id::DOCUMENT), std::string("not an id"), std::string()}) {
    Changes changes(Changes::LOCAL);
    EXPECT_FALSE(Visit(id, 1, &changes)) << id;
    EXPECT_TRUE(changes.empty()) << id;
  }
  EXPECT_TRUE(MessageDifferencer::Equals(Stored<Folder>(sidebar_id_), before));
}

TEST_F(ObjectVisitsTest, WithoutAStoredSidebarThereIsNothingToRecord) {
  User user = Stored<User>(USER_ID_);
  user.set_sidebar_folder_id(FolderId(12));  // Not stored.
  ASSERT_TRUE(Write(user));
  Changes changes(Changes::LOCAL);
  EXPECT_TRUE(Visit(ThreadId(3), 1, &changes));
  // With no sidebar to change, the kind of the id does not matter.
  EXPECT_TRUE(Visit(ServerId(proto::id::DOCUMENT, 1), 1, &changes));

  // The second way to have no sidebar: the user names none at all. The same changes object served
  // all three calls, so the check for emptiness below covers them together.
  user.clear_sidebar_folder_id();
  ASSERT_TRUE(Write(user));
  EXPECT_TRUE(Visit(ThreadId(3), 1, &changes));
  EXPECT_TRUE(changes.empty());
  // The fixture's sidebar is still stored, only no longer named by the user, and has kept its
  // items.
  EXPECT_THAT(RecentItems(),
              ElementsAre(ThreadId(1) + ":2:5", FolderId(10) + ":1:4", ThreadId(2) + ":2:3"));
}

// Built on HandlersTest because FoldersTest brings a stored user. A missing user makes the call
// fail, whereas a missing sidebar does not.
class NoUserTest : public HandlersTest {};

TEST_F(NoUserTest, VisitFailsWithoutTheUser) {
  proto::handlers::RecordObjectVisit_Request request;
  request.set_object_id(ServerId(proto::id::THREAD, 1));
  Changes changes(Changes::LOCAL);
  EXPECT_FALSE(Call<proto::handlers::RecordObjectVisit_Response>(
      proto::handlers::RECORD_OBJECT_VISIT, request, &changes));
}

// Tags are not kept; the call succeeds and answers nothing.
TEST_F(ObjectVisitsTest, TagIsAcceptedAndIgnored) {
  proto::handlers::UpdateObjectTag_Request request;
  request.set_object_id(ThreadId(1));
  request.set_tag_key("k");
  request.set_tag_value("v");
  Changes changes(Changes::LOCAL);
  const auto response = Call<proto::handlers::UpdateObjectTag_Response>(
      proto::handlers::UPDATE_OBJECT_TAG, request, &changes);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->ByteSizeLong(), 0u);
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace syncer
