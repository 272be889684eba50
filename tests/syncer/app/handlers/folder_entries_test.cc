/*
 * Checks the helpers by which handlers look after a folder's contents: tombstoning the entries of
 * an object, choosing the position key for a new entry, and finding a user's member in a folder.
 * The tests call the helpers directly on entries and members written beforehand. They rely on two
 * indexes of entries, by folder and by object, which must drop an entry as soon as it is
 * tombstoned. The folder's index runs from the highest position to the lowest, and the choice of a
 * new key depends on that order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syncer/core/model/order.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class FolderEntriesTest : public HandlersTest {
 protected:
  // Builds an entry without storing it. The number alone decides the id, so writing the same
  // number again replaces the earlier entry.
  FolderObject Entry(int number, const std::string& folder_id, const std::string& object_id,
                     const std::string& position) {
    FolderObject entry;
    entry.set_id(ServerId(proto::id::FOLDER_OBJECT, number));
    entry.set_folder_id(folder_id);
    entry.set_object_id(object_id);
    entry.set_position(position);
    return entry;
  }

  const std::string folder_id_ = ServerId(proto::id::FOLDER, 1);
  const std::string other_folder_id_ = ServerId(proto::id::FOLDER, 2);
  const std::string thread_id_ = ServerId(proto::id::THREAD, 1);
};

TEST_F(FolderEntriesTest, DeletingAnObjectTombstonesEachOfItsEntries) {
  // The second round writes the same three ids afresh, which undoes the tombstones of the first.
  for (const std::string deletion_id : {"", "deletion-1"}) {
    const FolderObject in_one = Entry(1, folder_id_, thread_id_, "m");
    const FolderObject in_other = Entry(2, other_folder_id_, thread_id_, "q");
    const FolderObject unrelated = Entry(3, folder_id_, ServerId(proto::id::THREAD, 2), "c");
    ASSERT_TRUE(Write({&in_one, &in_other, &unrelated}));

    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(DeleteFolderObjectsOf(thread_id_, &changes, deletion_id));
    for (const FolderObject& entry : {in_one, in_other}) {
      const std::optional<FolderObject> stored = Load<FolderObject>(entry.id());
      EXPECT_TRUE(stored->deleted());
      // The position is emptied, not removed: the field stays present, so that the empty value is
      // itself a change that can be sent.
      EXPECT_TRUE(stored->has_position());
      EXPECT_EQ(stored->position(), "");
      // An empty deletion id leaves the field unset instead of storing an empty text.
      EXPECT_EQ(stored->has_deletion_id(), !deletion_id.empty());
      EXPECT_EQ(stored->deletion_id(), deletion_id);
      // Both changed fields are marked, position before deletion.
      EXPECT_THAT(stored->dirty(), ElementsAre(FolderObject::kPositionFieldNumber,
                                               FolderObject::kDeletedFieldNumber));
    }
    EXPECT_FALSE(Load<FolderObject>(unrelated.id())->deleted());
    EXPECT_THAT(ReadIndex("FolderObject/folder/" + folder_id_), ElementsAre(unrelated.id()));
    EXPECT_THAT(ReadIndex("FolderObject/object/" + thread_id_), IsEmpty());
  }
  // An object without entries: an empty write, which succeeds.
  Changes changes(Changes::LOCAL);
  EXPECT_TRUE(DeleteFolderObjectsOf(ServerId(proto::id::THREAD, 9), &changes, ""));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderEntriesTest, NewEntryGoesBelowTheLowestOrAboveTheHighest) {
  // Keys with room on either side: something sorts below "B" and something above "Y".
  const FolderObject low = Entry(1, folder_id_, thread_id_, "B");
  const FolderObject high = Entry(2, folder_id_, ServerId(proto::id::THREAD, 2), "Y");
  ASSERT_TRUE(Write({&low, &high}));
  const std::vector<std::string> ids = ReadIndex("FolderObject/folder/" + folder_id_);
  ASSERT_THAT(ids, ElementsAre(high.id(), low.id()));  // Highest first.

  // The ids come highest first, so the end of the folder is the last id. Its key "B" becomes the
  // upper bound, and the empty lower bound leaves that side open.
  const std::string at_end = FolderObjectPosition(ids, /*at_end=*/true);
  EXPECT_TRUE(Order::IsBetween(at_end, "", "B")) << at_end;
  const std::string at_start = FolderObjectPosition(ids, /*at_end=*/false);
  EXPECT_TRUE(Order::IsBetween(at_start, "Y", "")) << at_start;

  // An empty folder, or one whose end entry cannot be read, gets the default key.
  const std::string fresh = Order::Generate("", "");
  // Equality works here because two open bounds give the same key each time.
  EXPECT_EQ(FolderObjectPosition({}, true), fresh);
  EXPECT_EQ(FolderObjectPosition({ServerId(proto::id::FOLDER_OBJECT, 9)}, true), fresh);
  // A folder's id in its place is not an entry.
  EXPECT_EQ(FolderObjectPosition({folder_id_}, false), fresh);
}

TEST_F(FolderEntriesTest, MemberIsFoundByUserOrLeftCleared) {
  // Both members are in the same folder and differ only by user, so finding the right one means
  // reading candidates and comparing them.
  FolderMember other;
  other.set_id(ServerId(proto::id::FOLDER_MEMBER, 1));
  other.set_folder_id(folder_id_);
  other.set_user_id("abcAE000002");
  FolderMember mine = other;
  mine.set_id(ServerId(proto::id::FOLDER_MEMBER, 2));
  mine.set_user_id(USER_ID_);
  ASSERT_TRUE(Write({&other, &mine}));

  FolderMember member;
  ASSERT_TRUE(FindFolderMember(folder_id_, USER_ID_, &member));
  EXPECT_EQ(member.id(), mine.id());
  // The candidates read on the way are not left behind.
  EXPECT_FALSE(FindFolderMember(folder_id_, "abcAE000003", &member));
  // `member` still held the match from the call above. A failed search has to clear it, or a
  // caller could take a stale member for the answer.
  EXPECT_FALSE(member.has_id());
}

}  // namespace
}  // namespace syncer
