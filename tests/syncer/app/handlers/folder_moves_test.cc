/*
 * Checks how entries move between folders, are deleted and are updated, and which folders are
 * offered as targets for a move. The tests file objects with StoreEntry, call the handlers through
 * Move, Targets, Run or Call, and compare the stored entries, their dirty fields and the order in
 * each folder. An entry is a FolderObject that links an object to a folder at a string position,
 * and a folder lists its highest position first. Moving an entry does not rewrite its folder: the
 * old entry is marked deleted and the target holds another one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "syncer/core/model/order.h"
#include "tests/syncer/app/handlers/folders_fixture.h"

namespace syncer {
namespace {

using proto::folders::FolderEnum;
using testing::ElementsAre;
using testing::IsEmpty;

class FolderMovesTest : public FoldersTest {
 protected:
  bool Move(const std::string& entry_id, const std::string& target, bool at_end = false) {
    proto::handlers::MoveFolderObject_Request request;
    request.set_folder_object_id(entry_id);
    request.set_to_folder_id(target);
    request.set_at_end(at_end);
    return Run<proto::handlers::MoveFolderObject_Response>(proto::handlers::MOVE_FOLDER_OBJECT,
                                                           request)
        .has_value();
  }
  // A refused request gives the single word "failed", which keeps it apart from a request that
  // succeeds with no targets.
  std::vector<std::string> Targets(const std::string& object_id, const std::string& from = "") {
    proto::handlers::GetMoveTargetFolders_Request request;
    request.set_object_id(object_id);
    request.set_from_folder_id(from);
    const auto response = Run<proto::handlers::GetMoveTargetFolders_Response>(
        proto::handlers::GET_MOVE_TARGET_FOLDERS, request);
    if (!response) return {"failed"};
    return {response->folder_ids().begin(), response->folder_ids().end()};
  }
};

TEST_F(FolderMovesTest, MovedEntryLeavesItsFolderOnce) {
  const Folder from = MakeFolder(FolderId(10));
  const Folder to = MakeFolder(FolderId(11));
  ASSERT_TRUE(Write({&from, &to}));
  const FolderObject moved = StoreEntry(1, from.id(), ThreadId(1), "M");
  StoreEntry(2, to.id(), ThreadId(2), "M");

  // The first row succeeds without doing anything, while the others are refused. DirtyIds covers
  // the whole store, so after each row neither the entry nor any other object may wait to be sent.
  const struct {
    const char* name;
    std::string target;
    bool result;
  } refused[] = {
      {"where it lies", from.id(), true},
      {"not a folder", ThreadId(2), false},
      {"no target", "", false},
      {"its own id", moved.id(), false},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(Move(moved.id(), c.target), c.result) << c.name;
    EXPECT_THAT(DirtyIds(), IsEmpty()) << c.name;
  }

  ASSERT_TRUE(Move(moved.id(), to.id(), /*at_end=*/true));
  // The old entry stays in the store as deleted, and thread 1 now appears in the target under an
  // entry with a different id.
  EXPECT_TRUE(Stored<FolderObject>(moved.id()).deleted());
  EXPECT_THAT(Stored<FolderObject>(moved.id()).dirty(), ElementsAre(3));
  EXPECT_THAT(FiledObjects(from.id()), IsEmpty());
  // Thread 2 lies at "M" and the list runs from the highest position down, so an entry added at
  // the end needs a key that sorts below "M".
  EXPECT_THAT(FiledObjects(to.id()), ElementsAre(ThreadId(2), ThreadId(1)));

  // A folder that holds the object already keeps its one entry.
  const FolderObject again = StoreEntry(3, from.id(), ThreadId(1), "M");
  ASSERT_TRUE(Move(again.id(), to.id()));
  EXPECT_TRUE(Stored<FolderObject>(again.id()).deleted());
  // This move did not ask for the end, yet thread 1 keeps its place after thread 2, because its
  // existing entry is neither doubled nor moved.
  EXPECT_THAT(FiledObjects(to.id()), ElementsAre(ThreadId(2), ThreadId(1)));
  EXPECT_TRUE(test::IsConsistent(db_));
}

// Only the folders that the user arranges let go of an entry; the others keep it as it was.
TEST_F(FolderMovesTest, EntryLeavesOnlyAFolderThatTheUserArranges) {
  // The flag tells both whether the handler succeeds and whether the entry ends up deleted.
  const struct {
    FolderEnum::Class folder_class;
    bool released;
  } cases[] = {
      {FolderEnum::STANDARD, true},
      {FolderEnum::DESKTOP, true},
      {FolderEnum::ARCHIVE, true},
      {FolderEnum::PERSONAL, true},
      {FolderEnum::COLLECTION, true},
      {FolderEnum::SIDEBAR, false},
      {FolderEnum::WORKGROUP, false},
      {FolderEnum::STARRED, false},
      {FolderEnum::TRASH, false},
      {FolderEnum::SHORTCUTS, false},
      {FolderEnum::DEPRECATED_ISSUE_BOARD, false},
  };
  // Every case uses its own number, from 21 on, for folder, entry and thread, so no case sees the
  // leftovers of another.
  int number = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(FolderEnum::Class_Name(c.folder_class));
    ++number;
    Folder folder = MakeFolder(FolderId(number));
    folder.set_folder_class(c.folder_class);
    ASSERT_TRUE(Write(folder));
    const FolderObject entry = StoreEntry(number, folder.id(), ThreadId(number), "M");

    proto::handlers::DeleteFolderObject_Request request;
    request.set_folder_object_id(entry.id());
    EXPECT_EQ(Run<proto::handlers::DeleteFolderObject_Response>(
                  proto::handlers::DELETE_FOLDER_OBJECT, request)
                  .has_value(),
              c.released);
    const FolderObject stored = Stored<FolderObject>(entry.id());
    if (c.released) {
      EXPECT_TRUE(stored.deleted());
      // The position has to be present and empty, not just absent. Reading position() alone could
      // not tell the two apart, since an unset string also reads as empty.
      EXPECT_TRUE(stored.has_position());
      EXPECT_EQ(stored.position(), "");
      EXPECT_THAT(stored.dirty(), ElementsAre(FolderObject::kPositionFieldNumber,
                                              FolderObject::kDeletedFieldNumber));
    } else {
      // A refused deletion must leave no trace, neither in the position nor in the dirty list.
      EXPECT_FALSE(stored.deleted());
      EXPECT_EQ(stored.position(), "M");
      EXPECT_THAT(stored.dirty(), IsEmpty());
    }
  }

  // Neither an entry nor its folder that is not stored.
  const FolderObject orphan = StoreEntry(40, FolderId(40), ThreadId(40), "M");
  for (const std::string& id : {orphan.id(), EntryId(41)}) {
    proto::handlers::DeleteFolderObject_Request request;
    request.set_folder_object_id(id);
    EXPECT_FALSE(Run<proto::handlers::DeleteFolderObject_Response>(
        proto::handlers::DELETE_FOLDER_OBJECT, request));
  }
  // The entry whose folder is missing was refused too, so it must still be there.
  EXPECT_FALSE(Stored<FolderObject>(orphan.id()).deleted());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderMovesTest, MovedSubfolderFollowsItsEntry) {
  const Folder target = MakeFolder(FolderId(20));
  const Folder elsewhere = MakeFolder(FolderId(21));
  ASSERT_TRUE(Write({&target, &elsewhere}));
  // The parent changes only when the entry lay in the folder's real home. In the first row both
  // are folder 21, so the parent becomes folder 20; in the second the entry lies in 21 but the
  // parent is 22, so 22 stays. The last row counts the personal folder and the desktop as the same
  // home, though their ids differ.
  const struct {
    const char* name;
    std::string from;
    std::string parent;
    std::string new_parent;
  } cases[] = {
      {"lives where it was filed", FolderId(21), FolderId(21), target.id()},
      {"lives elsewhere", FolderId(21), FolderId(22), FolderId(22)},
      {"on the desktop, shown in the personal folder", personal_id_, desktop_id_, target.id()},
  };
  int number = 30;
  for (const auto& c : cases) {
    const Folder folder = MakeFolder(FolderId(++number), FolderEnum::PRIVATE, c.parent);
    ASSERT_TRUE(Write(folder));
    const FolderObject entry = StoreEntry(number, c.from, folder.id(), "M");
    ASSERT_TRUE(Move(entry.id(), target.id())) << c.name;
    EXPECT_EQ(Stored<Folder>(folder.id()).parent_id(), c.new_parent) << c.name;
  }
  // A folder is never filed inside itself.
  const FolderObject self = StoreEntry(40, target.id(), FolderId(31), "A");
  EXPECT_FALSE(Move(self.id(), FolderId(31)));
  EXPECT_FALSE(Stored<FolderObject>(self.id()).deleted());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderMovesTest, EntryIntoAnEmptyFolderGetsTheFirstKey) {
  const FolderObject entry = StoreEntry(1, starred_id_, ThreadId(1), "M");
  ASSERT_TRUE(Write(MakeFolder(FolderId(10))));
  ASSERT_TRUE(Move(entry.id(), FolderId(10), /*at_end=*/true));
  // The handler picks the id of the new entry, so it is looked up in the index of the target
  // folder. If nothing was filed there, at() throws and the test fails.
  const std::string id = ReadIndex("FolderObject/folder/" + FolderId(10)).at(0);
  // An empty folder has no neighbour on either side, so the key must equal the one generated
  // between two empty bounds.
  EXPECT_EQ(Stored<FolderObject>(id).position(), Order::Generate("", ""));
}

TEST_F(FolderMovesTest, UpdatedEntryIsWrittenEvenUnchanged) {
  const FolderObject entry = StoreEntry(1, starred_id_, ThreadId(1), "M");
  proto::handlers::UpdateFolderObject_Request request;
  request.set_folder_object_id(entry.id());
  // Run would drop the set of changes, so this test passes its own to Call in order to inspect it.
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(Call<proto::handlers::UpdateFolderObject_Response>(
      proto::handlers::UPDATE_FOLDER_OBJECT, request, &changes));
  // The request sets no new value, yet the entry counts as changed, while its dirty list stays
  // empty and nothing has to be sent.
  EXPECT_TRUE(changes.ids().contains(entry.id()));
  EXPECT_THAT(Stored<FolderObject>(entry.id()).dirty(), IsEmpty());

  request.set_position("Q");
  ASSERT_TRUE(Run<proto::handlers::UpdateFolderObject_Response>(
      proto::handlers::UPDATE_FOLDER_OBJECT, request));
  EXPECT_EQ(Stored<FolderObject>(entry.id()).position(), "Q");
  EXPECT_THAT(Stored<FolderObject>(entry.id()).dirty(), ElementsAre(9));
  // Entry 9 was never stored, so the same request now fails.
  request.set_folder_object_id(EntryId(9));
  EXPECT_FALSE(Run<proto::handlers::UpdateFolderObject_Response>(
      proto::handlers::UPDATE_FOLDER_OBJECT, request));
}

TEST_F(FolderMovesTest, TargetsLeaveOutTheFolderItsTreeAndItsParent) {
  // Home (updated recently) holds Moved, which holds Below. Trash outranks them all.
  Folder home = MakeFolder(FolderId(10));
  home.set_updated_usec(2'000'000'000'000'000);
  Folder moved = MakeFolder(FolderId(11), FolderEnum::PRIVATE, home.id());
  moved.set_affinity(0.5);
  Folder below = MakeFolder(FolderId(12), FolderEnum::PRIVATE, moved.id());
  // MakeFolder joins only the direct parent, which would give "11,12" in terms of folder numbers.
  // The full path "10,11,12" is needed for a folder two levels down.
  below.set_full_path(moved.full_path() + "," + below.id());
  below.set_affinity(0.9);
  Folder other = MakeFolder(FolderId(13));
  other.set_affinity(0.3);
  Folder stale = MakeFolder(FolderId(14));  // No time, no affinity.
  Folder gone = MakeFolder(FolderId(15));
  gone.set_affinity(0.8);
  gone.set_inaccessible(true);
  Folder trash = MakeFolder(trash_id_);
  trash.set_folder_class(FolderEnum::TRASH);
  Folder collection = MakeFolder(FolderId(16));
  collection.set_folder_class(FolderEnum::COLLECTION);
  collection.set_affinity(0.7);
  // MakeFolder sets no title. All eight get the same one, so the orders expected below cannot come
  // from titles.
  for (Folder* folder : {&home, &moved, &below, &other, &stale, &gone, &trash, &collection}) {
    folder->set_title("Folder");
  }
  ASSERT_TRUE(Write({&home, &moved, &below, &other, &stale, &gone, &trash, &collection}));

  // Home is the parent, Below lies inside Moved, and Moved is the folder itself, so all three drop
  // out. Stale, the inaccessible folder and the collection are not offered either, which leaves
  // Trash and Other.
  EXPECT_THAT(Targets(moved.id()), ElementsAre(trash.id(), other.id()));
  // Trash is now the folder the object comes from and drops out. The rest follow by affinity, 0.9,
  // 0.5 and 0.3, and Home comes last because it has only its update time.
  EXPECT_THAT(Targets(ThreadId(1), trash.id()),
              ElementsAre(below.id(), moved.id(), other.id(), home.id()));
  // A collection has no targets at all, which is a success with an empty list; an unknown folder
  // makes the request fail.
  EXPECT_THAT(Targets(collection.id()), IsEmpty());
  EXPECT_THAT(Targets(FolderId(19)), ElementsAre("failed"));
  // Without a path of its own, a folder fits in no path.
  moved.clear_full_path();
  ASSERT_TRUE(Write(moved));
  EXPECT_THAT(Targets(moved.id()), IsEmpty());
}

}  // namespace
}  // namespace syncer
