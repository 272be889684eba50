/*
 * Checks how folders, their members, their invitations and the objects placed in them are listed,
 * and in what order. Most tests write objects into a fresh store and read the lists back by name,
 * often with a second write over the first so that old entries have to be removed. The last test
 * covers a folder created under a temporary id: once the real id is known, the lists filed under
 * the temporary id and the unsent objects that refer to it have to move over together.
 */
#include "syncer/core/types/folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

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

const std::string FOLDER_ = Id(proto::id::FOLDER, 1);
const std::string OTHER_FOLDER_ = Id(proto::id::FOLDER, 2);
const std::string THREAD_ = Id(proto::id::THREAD, 1);

// The lists follow different rules. Sharing alone decides the shared list, whatever the folder's
// class, while a DESKTOP or ARCHIVE class keeps a folder out of the affinity list only. An
// inaccessible folder leaves both, even when it is a shared root.
TEST(FolderTypeTest, ClassSharingAndAccessDecideTheLists) {
  const struct {
    const char* fields;
    bool shared, by_affinity;
  } cases[] = {
      {"folder_class: STANDARD", false, true},
      {"deleted: true", false, true},  // Deleted folders stay listed.
      {"is_root_shared_folder: true", true, true},
      {"is_root_shared_folder: true folder_class: DESKTOP", true, false},
      {"is_root_shared_folder: true folder_class: ARCHIVE", true, false},
      {"is_root_shared_folder: true inaccessible: true", false, false},
  };
  for (const auto& c : cases) {
    KindStore store;
    // Over a copy that is in both lists, so that the stored copy's entries must go.
    store.Write(
        Object<syncer::Folder>(proto::id::FOLDER, 1, "is_root_shared_folder: true affinity: 1"));
    store.Write(Object<syncer::Folder>(proto::id::FOLDER, 1, c.fields));
    EXPECT_EQ(store.List("Folder/standard/shared"), IdIf(c.shared, FOLDER_)) << c.fields;
    EXPECT_EQ(store.List("Folder/affinity"), IdIf(c.by_affinity, FOLDER_)) << c.fields;
  }
}

// The affinities 0.5, -1, 2 and 0.5 belong to folders 0 to 3, which gives the order 2, 0, 3, 1.
// The negative value checks that the stored sort value still orders correctly below zero, and the
// two equal values check that the id breaks the tie.
TEST(FolderTypeTest, FoldersAreListedByAffinityLargestFirstThenById) {
  KindStore store;
  const char* affinities[] = {"affinity: 0.5", "affinity: -1", "affinity: 2", "affinity: 0.5"};
  for (int n = 0; n < 4; ++n) {
    store.Write(Object<syncer::Folder>(proto::id::FOLDER, n, affinities[n]));
  }
  EXPECT_THAT(store.List("Folder/affinity"),
              ElementsAre(Id(proto::id::FOLDER, 2), Id(proto::id::FOLDER, 0),
                          Id(proto::id::FOLDER, 3), Id(proto::id::FOLDER, 1)));
}

TEST(FolderTypeTest, MembersAndInvitationsLeaveWhenGone) {
  const struct {
    bool invitation;
    const char* fields;
    bool listed;
  } cases[] = {
      {false, "level: MEMBER", true},   {false, "level: REMOVED", false},
      {false, "disabled: true", false}, {false, "deleted: true", false},
      {true, "level: PENDING", true},   {true, "level: JOINED", false},
      {true, "level: REMOVED", false},  {true, "deleted: true", false},
  };
  const std::string fields = "folder_id: '" + FOLDER_ + "' ";
  // Both kinds follow the same pattern: a copy with only its folder set goes in first, then the
  // row's copy under the same id. A member leaves when removed, disabled or deleted, and an
  // invitation leaves when it is joined, removed or deleted.
  for (const auto& c : cases) {
    KindStore store;
    if (c.invitation) {
      const std::string id = Id(proto::id::INVITED_FOLDER_MEMBER, 1);
      store.Write(Object<syncer::InvitedFolderMember>(proto::id::INVITED_FOLDER_MEMBER, 1, fields));
      store.Write(Object<syncer::InvitedFolderMember>(proto::id::INVITED_FOLDER_MEMBER, 1,
                                                      fields + c.fields));
      EXPECT_EQ(store.List("InvitedFolderMember/" + FOLDER_), IdIf(c.listed, id)) << c.fields;
    } else {
      const std::string id = Id(proto::id::FOLDER_MEMBER, 1);
      store.Write(Object<syncer::FolderMember>(proto::id::FOLDER_MEMBER, 1, fields));
      store.Write(Object<syncer::FolderMember>(proto::id::FOLDER_MEMBER, 1, fields + c.fields));
      EXPECT_EQ(store.List("FolderMember/" + FOLDER_), IdIf(c.listed, id)) << c.fields;
    }
  }
}

// Both records are deleted and removed at once, so they are in no list, but the list named by
// their folder_id must still be reported.
TEST(FolderTypeTest, MembersReportTheirFolderListEvenWhenGone) {
  const std::string fields = "folder_id: '" + FOLDER_ + "' deleted: true level: REMOVED";
  EXPECT_THAT(ReportedLists(FolderMember(),
                            Object<syncer::FolderMember>(proto::id::FOLDER_MEMBER, 1, fields)),
              ElementsAre("FolderMember/" + FOLDER_));
  EXPECT_THAT(
      ReportedLists(InvitedFolderMember(), Object<syncer::InvitedFolderMember>(
                                               proto::id::INVITED_FOLDER_MEMBER, 1, fields)),
      ElementsAre("InvitedFolderMember/" + FOLDER_));
}

// Positions compare as strings, so 'bc' is larger than its own prefix 'b' and comes before it in
// the folder's list. Object 5 would come first with 'd' but is deleted, so it appears in neither
// list.
TEST(FolderTypeTest, FolderObjectsAreListedLargestPositionFirst) {
  KindStore store;
  const FolderObject handler;
  const auto placed = [&](int n, const std::string& extra) {
    return Object<syncer::FolderObject>(
        proto::id::FOLDER_OBJECT, n,
        "folder_id: '" + FOLDER_ + "' object_id: '" + THREAD_ + "' " + extra);
  };
  store.Write(placed(1, "position: 'b'"));
  store.Write(placed(2, "position: 'bc'"));
  store.Write(placed(3, "position: 'c'"));
  store.Write(placed(4, ""));  // No place: in the folder, but not arranged.
  store.Write(placed(5, "position: 'd' deleted: true"));

  const auto object = [](int n) { return Id(proto::id::FOLDER_OBJECT, n); };
  EXPECT_THAT(store.List("FolderObject/folder/" + FOLDER_),
              ElementsAre(object(3), object(2), object(1)));
  // The list by object doesn't need a position, so object 4 appears here although the folder's
  // list leaves it out.
  EXPECT_THAT(store.List("FolderObject/object/" + THREAD_),
              ElementsAre(object(1), object(2), object(3), object(4)));
  // This copy is deleted and has no position, yet both lists are reported.
  EXPECT_THAT(ReportedLists(handler, placed(4, "deleted: true")),
              ElementsAre("FolderObject/folder/" + FOLDER_, "FolderObject/object/" + THREAD_));
}

TEST(FolderTypeTest, MovedFolderObjectLeavesItsOldFolder) {
  KindStore store;
  const std::string thread = "object_id: '" + THREAD_ + "' position: 'b' folder_id: ";
  store.Write(
      Object<syncer::FolderObject>(proto::id::FOLDER_OBJECT, 1, thread + "'" + FOLDER_ + "'"));
  // The second write changes only folder_id. The entry under the old folder has to be found from
  // the stored copy, since the new one no longer names that folder.
  store.Write(Object<syncer::FolderObject>(proto::id::FOLDER_OBJECT, 1,
                                           thread + "'" + OTHER_FOLDER_ + "'"));
  EXPECT_THAT(store.List("FolderObject/folder/" + FOLDER_), IsEmpty());
  EXPECT_THAT(store.List("FolderObject/folder/" + OTHER_FOLDER_),
              ElementsAre(Id(proto::id::FOLDER_OBJECT, 1)));
  // The list by object still holds the id exactly once, because the move doesn't concern it.
  EXPECT_THAT(store.List("FolderObject/object/" + THREAD_),
              ElementsAre(Id(proto::id::FOLDER_OBJECT, 1)));
}

// Objects of several kinds are filed under a folder that has only a temporary id. The test then
// replaces that id with FOLDER_ and checks the lists, the stored objects and the renames passed on
// in the changes.
TEST(FolderTypeTest, ServerIdTakesOverTheListsAndDirtyObjectsOfANewFolder) {
  KindStore store;
  const std::string temp_id = ID::NewTempId(proto::id::FOLDER);
  const std::string in_temp = "folder_id: '" + temp_id + "' ";
  const std::string new_object = ID::NewTempId(proto::id::FOLDER_OBJECT);
  store.Write(Object<syncer::FolderMember>(proto::id::FOLDER_MEMBER, 1, in_temp));
  store.Write(Object<syncer::InvitedFolderMember>(proto::id::INVITED_FOLDER_MEMBER, 1, in_temp));
  // The folder object and the child folder are marked dirty and get temporary ids of their own in
  // place of the numbered ones from the fixture; these are the stored objects whose fields are
  // checked for the new id.
  syncer::FolderObject placed = Object<syncer::FolderObject>(
      proto::id::FOLDER_OBJECT, 0, in_temp + "object_id: '" + THREAD_ + "' position: 'b' dirty: 1");
  placed.set_id(new_object);
  store.Write(placed);
  syncer::Folder child = Object<syncer::Folder>(
      proto::id::FOLDER, 0, "dirty: 1 parent_id: '" + temp_id + "' full_path: '/" + temp_id + "'");
  child.set_id(ID::NewTempId(proto::id::FOLDER));
  store.Write(child);

  Changes changes(Changes::LOCAL);
  db::WriteBatch batch;
  // The call only fills the batch, reading the present state from the storage. The store shows
  // nothing of it until the batch is written below, so the checks have to come after that write.
  Folder().UpdateIdReferences(&batch, &store.storage(), syncer::Folder(), temp_id, FOLDER_,
                              &changes);
  ASSERT_TRUE(store.db()->Write(db::WriteOptions(), &batch).ok());

  for (const char* list : {"FolderMember/", "InvitedFolderMember/", "FolderObject/folder/"}) {
    // An empty old list and exactly one entry in the new one show that the entry was moved,
    // neither copied nor lost.
    EXPECT_THAT(store.List(list + temp_id), IsEmpty()) << list;
    EXPECT_THAT(store.List(list + FOLDER_), testing::SizeIs(1)) << list;
  }
  EXPECT_EQ(store.storage().Load<syncer::FolderObject>(new_object)->folder_id(), FOLDER_);
  // Only a whole field that names the temporary id is replaced.
  const auto rewritten_child = store.storage().Load<syncer::Folder>(child.id());
  // The child's parent_id equals the temporary id and is replaced. Its full_path only contains the
  // id after a slash, so it keeps the old text.
  EXPECT_EQ(rewritten_child->parent_id(), FOLDER_);
  EXPECT_EQ(rewritten_child->full_path(), "/" + temp_id);

  ChangesData data;
  changes.Serialize(&data);
  // Collecting the pairs in a map makes the check independent of their order, while a missing or
  // an extra list name still fails it. The Workgroup list is among them although the test stored
  // no workgroup, so its rename doesn't depend on finding an entry.
  std::map<std::string, std::string> renamed;
  for (const auto& pair : data.index_temp_ids()) renamed[pair.temp_id()] = pair.real_id();
  EXPECT_EQ(renamed, (std::map<std::string, std::string>{
                         {"FolderMember/" + temp_id, "FolderMember/" + FOLDER_},
                         {"FolderObject/folder/" + temp_id, "FolderObject/folder/" + FOLDER_},
                         {"InvitedFolderMember/" + temp_id, "InvitedFolderMember/" + FOLDER_},
                         {"Workgroup/" + temp_id, "Workgroup/" + FOLDER_},
                     }));
}

}  // namespace
}  // namespace syncer::types
