/*
 * Checks what changing, deleting, archiving and counting do to stored folders and to the entries
 * that file them. Each test writes a small set of folders, entries and members, sends requests
 * through the handler table, and compares the stored objects, their marks and the listed contents.
 * A folder's place is kept twice, as its parent id and as an entry in the holding folder, so
 * deletion and archiving have to change the entries along with the folder. Counting goes down only
 * where the two agree.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/syncer/app/handlers/folders_fixture.h"

namespace syncer {
namespace {

using proto::folders::FolderEnum;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::UnorderedElementsAre;

using FolderHandlersTest = FoldersTest;

TEST_F(FolderHandlersTest, UpdateFolderMarksWhatTheRequestCarries) {
  Folder stored = MakeFolder(FolderId(10));
  stored.set_title("Old");
  // Present from the start to show that settings are merged: a request that names only the desktop
  // settings must leave this one as it was.
  stored.mutable_notification_settings()->set_mobile_chat_settings(
      proto::users::NotificationSettings::NONE);
  ASSERT_TRUE(Write(stored));

  proto::handlers::UpdateFolder_Request clear_title;
  clear_title.set_folder_id(stored.id());
  // A title that is present but empty asks for removal. The stored folder ends with no title at
  // all, and the field is still marked; leaving the title out of the request would change nothing.
  clear_title.set_title("");
  // Only the settings that a folder keeps are copied; the mark is made all the same.
  proto::handlers::UpdateFolder_Request broadcast_only;
  broadcast_only.set_folder_id(stored.id());
  broadcast_only.mutable_notification_settings()->set_mute_broadcast(true);
  proto::handlers::UpdateFolder_Request everything;
  everything.set_folder_id(stored.id());
  everything.set_title("New");
  everything.set_notification_level(proto::users::NotificationLevel::Level(2));
  everything.mutable_notification_settings()->set_desktop_settings(
      proto::users::NotificationSettings::ALL_ACTIVITY);
  everything.set_color(FolderEnum::Color(4));
  everything.set_inherit_mode(FolderEnum::RESET);

  // The cases refer to the requests above without copying them, which works because those live
  // until the test ends.
  const struct {
    const char* name;
    const proto::handlers::UpdateFolder_Request& request;
    std::vector<int> dirty;
    bool has_title;
    bool mute_broadcast;
    bool member_added;
  } cases[] = {
      {"clear title", clear_title, {6}, false, false, false},
      {"broadcast only", broadcast_only, {28}, true, false, false},
      {"everything", everything, {6, 16, 28, 12, 9}, true, false, true},
  };
  for (const auto& c : cases) {
    // Writes the folder as it was, so that neither marks nor values from the previous case remain.
    ASSERT_TRUE(Write(stored));
    ASSERT_TRUE(
        Run<proto::handlers::UpdateFolder_Response>(proto::handlers::UPDATE_FOLDER, c.request))
        << c.name;
    const Folder folder = Stored<Folder>(stored.id());
    EXPECT_THAT(folder.dirty(), testing::ElementsAreArray(c.dirty)) << c.name;
    EXPECT_EQ(folder.has_title(), c.has_title) << c.name;
    EXPECT_EQ(folder.notification_settings().mute_broadcast(), c.mute_broadcast) << c.name;
    EXPECT_EQ(folder.notification_settings().mobile_chat_settings(),
              proto::users::NotificationSettings::NONE)
        << c.name;
    FolderMember member;
    // Changing the title or the settings adds no member; the request that carries all the fields
    // does.
    EXPECT_EQ(FindFolderMember(stored.id(), USER_ID_, &member), c.member_added) << c.name;
  }
  const Folder folder = Stored<Folder>(stored.id());
  EXPECT_EQ(folder.title(), "New");
  EXPECT_EQ(folder.color(), 4);
  EXPECT_EQ(folder.notification_settings().desktop_settings(),
            proto::users::NotificationSettings::ALL_ACTIVITY);
  EXPECT_EQ(folder.inherit_mode(), FolderEnum::RESET);
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderHandlersTest, DeletedFolderLeavesTheFoldersThatHoldIt) {
  const Folder holder = MakeFolder(FolderId(10));
  const Folder folder = MakeFolder(FolderId(11), FolderEnum::PRIVATE, holder.id());
  ASSERT_TRUE(Write({&holder, &folder}));
  // The folder is filed in two places, its parent and the starred folder, and itself holds a
  // thread.
  StoreEntry(1, holder.id(), folder.id(), "M");
  StoreEntry(2, starred_id_, folder.id(), "M");
  StoreEntry(3, folder.id(), ThreadId(1), "M");

  proto::handlers::DeleteFolder_Request request;
  request.set_folder_id(folder.id());
  ASSERT_TRUE(Run<proto::handlers::DeleteFolder_Response>(proto::handlers::DELETE_FOLDER, request));
  EXPECT_TRUE(Stored<Folder>(folder.id()).deleted());
  // Deletion leaves a single mark on the folder.
  EXPECT_THAT(Stored<Folder>(folder.id()).dirty(), ElementsAre(3));
  EXPECT_THAT(FiledObjects(holder.id()), IsEmpty());
  EXPECT_THAT(FiledObjects(starred_id_), IsEmpty());
  // Only the entries that file the folder go. Those inside it stay live, so deleting a folder does
  // not reach down to its contents.
  EXPECT_THAT(FiledObjects(folder.id()), ElementsAre(ThreadId(1)));
  EXPECT_THAT(TakeMetrics(),
              ElementsAre(Pair("delete_folder", ElementsAre(Pair("folder_id", folder.id())))));
  // A folder that nothing holds.
  request.set_folder_id(holder.id());
  EXPECT_TRUE(Run<proto::handlers::DeleteFolder_Response>(proto::handlers::DELETE_FOLDER, request));
  // An id of another kind is refused, even though its thread is filed in a folder.
  request.set_folder_id(ThreadId(1));
  EXPECT_FALSE(
      Run<proto::handlers::DeleteFolder_Response>(proto::handlers::DELETE_FOLDER, request));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderHandlersTest, FolderDeletedByItsReplacedTemporaryIdLeavesItsParent) {
  const Folder parent = MakeFolder(FolderId(10));
  ASSERT_TRUE(Write(parent));
  proto::handlers::CreateChildFolder_Request create;
  create.set_parent_id(parent.id());
  const auto created = Run<proto::handlers::CreateChildFolder_Response>(
      proto::handlers::CREATE_CHILD_FOLDER, create);
  ASSERT_TRUE(created);
  const std::string temp_id = created->folder_id();
  // The new folder's entry is the only one in its parent, so the first is the right one. It has a
  // temporary id as well, which needs replacing too.
  const std::string entry_temp_id = ReadIndex("FolderObject/folder/" + parent.id()).at(0);
  // Puts server ids in place of the temporary ones, for the folder and its entry alike.
  ASSERT_TRUE(Save({{temp_id, FolderId(11)}, {entry_temp_id, EntryId(11)}}));
  ASSERT_THAT(FiledObjects(parent.id()), ElementsAre(FolderId(11)));

  // The editor still knows the folder by the id it was made with.
  proto::handlers::DeleteFolder_Request request;
  // The handler has to turn the old id into the current one before it searches for entries: the
  // index now knows the object as folder 11, and a search by the temporary id would leave the
  // entry in the parent.
  request.set_folder_id(temp_id);
  ASSERT_TRUE(Run<proto::handlers::DeleteFolder_Response>(proto::handlers::DELETE_FOLDER, request));
  EXPECT_TRUE(Stored<Folder>(FolderId(11)).deleted());
  EXPECT_THAT(FiledObjects(parent.id()), IsEmpty());
  EXPECT_TRUE(Stored<FolderObject>(EntryId(11)).deleted());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderHandlersTest, ArchivedFolderLeavesEverythingButTheArchive) {
  Folder shared = MakeFolder(FolderId(10), FolderEnum::SHARED);
  ASSERT_TRUE(Write(shared));
  StoreEntry(1, starred_id_, shared.id(), "M");
  // Something already in the archive, so that being put first there can be told from being put
  // last.
  StoreEntry(2, archive_id_, ThreadId(1), "M");
  FolderMember own, other;
  own.set_id(ServerId(proto::id::FOLDER_MEMBER, 1));
  own.set_folder_id(shared.id());
  own.set_user_id(USER_ID_);
  // Copied from the user's own member, so the folder is the same and only id and user differ.
  other = own;
  other.set_id(ServerId(proto::id::FOLDER_MEMBER, 2));
  other.set_user_id(ServerId(proto::id::USER, 2));
  InvitedFolderMember invitation;
  invitation.set_id(ServerId(proto::id::INVITED_FOLDER_MEMBER, 1));
  invitation.set_folder_id(shared.id());
  ASSERT_TRUE(Write({&own, &other, &invitation}));

  proto::handlers::FolderDeleteAndArchive_Request request;
  request.set_folder_id(shared.id());
  ASSERT_TRUE(Run<proto::handlers::FolderDeleteAndArchive_Response>(
      proto::handlers::FOLDER_DELETE_AND_ARCHIVE, request));
  const Folder archived = Stored<Folder>(shared.id());
  EXPECT_TRUE(archived.delete_and_archive());
  EXPECT_EQ(archived.parent_id(), archive_id_);
  // The archive flag is set along with the new parent, but the parent is the only field marked.
  EXPECT_THAT(archived.dirty(), ElementsAre(Folder::kParentIdFieldNumber));
  // First in the archive, out of the starred folder.
  EXPECT_THAT(FiledObjects(archive_id_), ElementsAre(shared.id(), ThreadId(1)));
  EXPECT_THAT(FiledObjects(starred_id_), IsEmpty());
  // The user keeps their own membership and the other member's is tombstoned. The invitation is
  // withdrawn differently, by setting its level to removed.
  EXPECT_FALSE(Stored<FolderMember>(own.id()).deleted());
  EXPECT_TRUE(Stored<FolderMember>(other.id()).deleted());
  EXPECT_EQ(Stored<InvitedFolderMember>(invitation.id()).level(),
            proto::folders::InvitedFolderMemberEnum::REMOVED);

  // Again: already in the archive and under it, so nothing new is filed or marked.
  ASSERT_TRUE(Run<proto::handlers::FolderDeleteAndArchive_Response>(
      proto::handlers::FOLDER_DELETE_AND_ARCHIVE, request));
  EXPECT_THAT(FiledObjects(archive_id_), ElementsAre(shared.id(), ThreadId(1)));
  EXPECT_THAT(Stored<Folder>(shared.id()).dirty(), ElementsAre(Folder::kParentIdFieldNumber));
  EXPECT_TRUE(test::IsConsistent(db_));

  // Only a shared folder is archived this way.
  request.set_folder_id(FolderId(11));
  ASSERT_TRUE(Write(MakeFolder(FolderId(11))));
  EXPECT_FALSE(Run<proto::handlers::FolderDeleteAndArchive_Response>(
      proto::handlers::FOLDER_DELETE_AND_ARCHIVE, request));
}

TEST_F(FolderHandlersTest, ThreadCountFollowsTrueChildrenAndEndsOnACycle) {
  // Top holds a thread and its child Sub, which holds two; Linked lives elsewhere and is only
  // filed in Top. Loop and Back are each other's parent and child.
  const Folder top = MakeFolder(FolderId(10));
  const Folder sub = MakeFolder(FolderId(11), FolderEnum::PRIVATE, top.id());
  // Its parent is folder 19, which is not stored. The entry in Top makes it visible there but not
  // a child, so its thread is left out of Top's count.
  const Folder linked = MakeFolder(FolderId(12), FolderEnum::PRIVATE, FolderId(19));
  const Folder loop = MakeFolder(FolderId(13), FolderEnum::PRIVATE, FolderId(14));
  const Folder back = MakeFolder(FolderId(14), FolderEnum::PRIVATE, FolderId(13));
  ASSERT_TRUE(Write({&top, &sub, &linked, &loop, &back}));
  StoreEntry(1, top.id(), ThreadId(1), "M");
  StoreEntry(2, top.id(), sub.id(), "K");
  StoreEntry(3, top.id(), linked.id(), "J");
  StoreEntry(4, sub.id(), ThreadId(2), "M");
  StoreEntry(5, sub.id(), ThreadId(3), "K");
  StoreEntry(6, linked.id(), ThreadId(4), "M");
  // Each of the two is filed in the other as well as being its child, so a walk that follows true
  // children would go round forever unless it remembers where it has been.
  StoreEntry(7, loop.id(), back.id(), "M");
  StoreEntry(8, back.id(), loop.id(), "M");
  StoreEntry(9, back.id(), ThreadId(5), "K");

  // Top counts thread 1 and, through Sub, threads 2 and 3, which makes 3; thread 4 in Linked is
  // not counted. Folder 15 is not stored and is answered with 0, not refused. Loop reaches thread
  // 5 through Back and does not enter Loop again, which makes 1.
  const struct {
    std::string folder_id;
    int count;
  } cases[] = {{top.id(), 3}, {FolderId(15), 0}, {loop.id(), 1}};
  for (const auto& c : cases) {
    proto::handlers::FolderContainedThreadCount_Request request;
    request.set_folder_id(c.folder_id);
    const auto response = Run<proto::handlers::FolderContainedThreadCount_Response>(
        proto::handlers::FOLDER_CONTAINED_THREAD_COUNT, request);
    ASSERT_TRUE(response) << c.folder_id;
    EXPECT_EQ(response->thread_count(), c.count) << c.folder_id;
  }
}

}  // namespace
}  // namespace syncer
