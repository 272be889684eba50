/*
 * Checks three handlers that file objects in the user's own folders: PIN for starring and
 * shortcuts, NUX_PIN_SHORTCUTS for moving a batch into the shortcuts, and SIDEBAR_PIN for showing
 * and hiding sidebar entries. An object is filed through a FolderObject entry, whose position
 * gives its place in the folder. Tests store some entries, run a handler, then compare
 * FiledObjects, the dirty marks and the metrics. TakeMetrics also clears what it returns, so a
 * later call shows just what was recorded since.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "syncer/core/model/order.h"
#include "tests/syncer/app/handlers/folders_fixture.h"

namespace syncer {
namespace {

using proto::folders::FolderObjectEnum;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

class PinTest : public FoldersTest {
 protected:
  PinTest() {
    Thread thread;
    thread.set_id(thread_id_);
    EXPECT_TRUE(Write(thread));
  }

  // A false `pin` takes the object out again. `folder_id` names an explicit target and stays
  // absent when empty, which leaves the choice of the folder to the handler.
  bool Pin(const std::string& object_id, bool pin, bool shortcut = false,
           const std::string& folder_id = "") {
    proto::handlers::Pin_Request request;
    request.set_object_id(object_id);
    request.set_starred(pin);
    request.set_shortcut(shortcut);
    if (!folder_id.empty()) request.set_collection_id(folder_id);
    return Run<proto::handlers::Pin_Response>(proto::handlers::PIN, request).has_value();
  }

  const std::string thread_id_ = ThreadId(1);
};

TEST_F(PinTest, StarringFilesTheObjectAndFlagsAThread) {
  ASSERT_TRUE(Pin(thread_id_, true));
  // The flag is set on the stored thread without a dirty mark, so the thread itself is not queued
  // as a local change.
  const Thread thread = Stored<Thread>(thread_id_);
  EXPECT_TRUE(thread.starred());
  EXPECT_THAT(thread.dirty(), IsEmpty());
  EXPECT_THAT(FiledObjects(starred_id_), ElementsAre(thread_id_));
  EXPECT_THAT(TakeMetrics(),
              ElementsAre(Pair("star_thread", ElementsAre(Pair("thread_id", thread_id_)))));

  // Starring a folder from the shortcuts folder into the starred one moves its entry; the new
  // entry goes among the target's own entries.
  StoreEntry(1, shortcuts_id_, FolderId(10), "M");
  // The folder lands above the thread starred before it: starring files at the top, whereas the
  // onboarding call further down files at the end.
  ASSERT_TRUE(Pin(FolderId(10), true));
  EXPECT_THAT(FiledObjects(shortcuts_id_), IsEmpty());
  EXPECT_THAT(FiledObjects(starred_id_), ElementsAre(FolderId(10), thread_id_));
  EXPECT_THAT(TakeMetrics(),
              ElementsAre(Pair("star_folder", ElementsAre(Pair("folder_id", FolderId(10))))));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(PinTest, UnstarringFindsTheEntryInsideACollection) {
  Folder collection = MakeFolder(FolderId(10), proto::folders::FolderEnum::PRIVATE, starred_id_);
  collection.set_folder_class(proto::folders::FolderEnum::COLLECTION);
  ASSERT_TRUE(Write(collection));
  // The search has to go from the starred folder through entry 1 into the collection, and there to
  // entry 3. Entry 2 leads back into the collection, and its "P" ranks above "K", so in order of
  // position the loop is met before the thread.
  StoreEntry(1, starred_id_, collection.id(), "M");
  // The collection is also filed inside itself: the search must still end.
  StoreEntry(2, collection.id(), collection.id(), "P");
  StoreEntry(3, collection.id(), thread_id_, "K");

  ASSERT_TRUE(Pin(thread_id_, false));
  // The entry stays stored: it is marked deleted, loses its position and becomes dirty, and is not
  // erased from the database.
  const FolderObject entry = Stored<FolderObject>(EntryId(3));
  EXPECT_TRUE(entry.deleted());
  EXPECT_EQ(entry.position(), "");
  EXPECT_THAT(entry.dirty(), ElementsAre(9, 3));
  EXPECT_FALSE(Stored<Thread>(thread_id_).starred());
  EXPECT_THAT(TakeMetrics(),
              ElementsAre(Pair("unstar_thread", ElementsAre(Pair("thread_id", thread_id_)))));
  // Nothing left to unstar.
  EXPECT_FALSE(Pin(thread_id_, false));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(PinTest, RefusedPinWritesNothing) {
  User user = Stored<User>(USER_ID_);
  // Makes the first case below fail for want of a target; the other cases do not ask for the
  // shortcuts folder.
  user.clear_shortcuts_folder_id();
  ASSERT_TRUE(Write(user));
  const struct {
    const char* name;
    std::string object_id;
    bool shortcut;
    std::string folder_id;
  } cases[] = {
      {"no shortcuts folder", thread_id_, true, ""},
      {"a workgroup", ServerId(proto::id::WORKGROUP, 1), false, ""},
      {"a user", USER_ID_, false, ""},
      {"a target that is no folder", thread_id_, false, ThreadId(2)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Pin(c.object_id, true, c.shortcut, c.folder_id)) << c.name;
    // A refusal has to come before the first write, so neither an entry nor the thread's flag may
    // have changed.
    EXPECT_THAT(DirtyIds(), IsEmpty()) << c.name;
    EXPECT_FALSE(Stored<Thread>(thread_id_).starred()) << c.name;
  }
}

TEST_F(PinTest, OnboardingMovesStarsToTheEndOfTheShortcuts) {
  // Of the three stars, thread 1 and folder 10 are in the request and thread 3 is not. Thread 2
  // and the contact are requested without having been starred.
  StoreEntry(1, starred_id_, thread_id_, "M");
  StoreEntry(2, starred_id_, FolderId(10), "K");
  StoreEntry(3, starred_id_, ThreadId(3), "J");
  StoreEntry(4, shortcuts_id_, ThreadId(4), "M");
  const std::string contact_id = ServerId(proto::id::CONTACT, 1);

  proto::handlers::NuxPinShortcuts_Request request;
  for (const std::string& id : {thread_id_, ThreadId(2), FolderId(10), contact_id}) {
    request.add_object_ids(id);
  }
  ASSERT_TRUE(
      Run<proto::handlers::NuxPinShortcuts_Response>(proto::handlers::NUX_PIN_SHORTCUTS, request));
  EXPECT_THAT(FiledObjects(starred_id_), ElementsAre(ThreadId(3)));
  // The shortcut that was there before stays first, and the requested objects follow in the order
  // of the request, not in that of their old star positions.
  EXPECT_THAT(FiledObjects(shortcuts_id_),
              ElementsAre(ThreadId(4), thread_id_, ThreadId(2), FolderId(10), contact_id));
  const auto metrics = TakeMetrics();
  EXPECT_EQ(metrics.count("unstar_thread"), 1u);
  EXPECT_EQ(metrics.count("unstar_folder"), 1u);
  // Threads 1 and 2 give the two thread metrics. The contact is counted with folder 10 under
  // "shortcut_folder", which makes two there as well.
  EXPECT_EQ(metrics.count("shortcut_thread"), 2u);
  EXPECT_EQ(metrics.count("shortcut_folder"), 2u);
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(PinTest, OnboardingWithAnIdOfAnotherKindChangesNothing) {
  StoreEntry(1, starred_id_, thread_id_, "M");
  proto::handlers::NuxPinShortcuts_Request request;
  request.add_object_ids(thread_id_);
  // The valid thread comes first on purpose: the bad second id must fail the whole batch, with the
  // thread still starred and no metric recorded.
  request.add_object_ids(ServerId(proto::id::WORKGROUP, 1));
  EXPECT_FALSE(
      Run<proto::handlers::NuxPinShortcuts_Response>(proto::handlers::NUX_PIN_SHORTCUTS, request));
  EXPECT_THAT(FiledObjects(starred_id_), ElementsAre(thread_id_));
  EXPECT_THAT(DirtyIds(), IsEmpty());
  EXPECT_THAT(TakeMetrics(), IsEmpty());
}

TEST_F(PinTest, SidebarShowsHidesAndBringsBackAtTheEnd) {
  // The hidden entry starts above the shown one, "M" against "K", so bringing it back at the end
  // is visible as a change of order.
  FolderObject hidden = MakeEntry(1, sidebar_id_, FolderId(10), "M");
  hidden.set_visibility(FolderObjectEnum::HIDE);
  FolderObject shown = MakeEntry(2, sidebar_id_, FolderId(11), "K");
  shown.set_visibility(FolderObjectEnum::SHOW);
  ASSERT_TRUE(Write({&hidden, &shown}));
  Workgroup workgroup;
  workgroup.set_id(ServerId(proto::id::WORKGROUP, 1));
  workgroup.set_folder_id(FolderId(12));
  Workgroup homeless;
  homeless.set_id(ServerId(proto::id::WORKGROUP, 2));
  ASSERT_TRUE(Write({&workgroup, &homeless}));

  // The cases run in turn on the same sidebar, so each list includes what the earlier ones added.
  // Hidden entries are listed too: folder 11 keeps its place after being unpinned, and unpinning
  // the unlisted thread 1 adds an entry for it.
  const struct {
    const char* name;
    std::string object_id;
    bool pin;
    bool result;
    std::vector<std::string> sidebar;  // By object, highest first.
  } cases[] = {
      {"hidden, pinned", FolderId(10), true, true, {FolderId(11), FolderId(10)}},
      {"shown, pinned", FolderId(11), true, true, {FolderId(11), FolderId(10)}},
      {"shown, unpinned", FolderId(11), false, true, {FolderId(11), FolderId(10)}},
      {"a workgroup, by its folder",
       workgroup.id(),
       true,
       true,
       {FolderId(11), FolderId(10), FolderId(12)}},
      {"unlisted, unpinned",
       ThreadId(1),
       false,
       true,
       {FolderId(11), FolderId(10), FolderId(12), ThreadId(1)}},
      {"a workgroup without folder",
       homeless.id(),
       true,
       false,
       {FolderId(11), FolderId(10), FolderId(12), ThreadId(1)}},
      {"a user", USER_ID_, true, false, {FolderId(11), FolderId(10), FolderId(12), ThreadId(1)}},
  };
  for (const auto& c : cases) {
    proto::handlers::SidebarPin_Request request;
    request.set_object_id(c.object_id);
    request.set_pin(c.pin);
    EXPECT_EQ(Run<proto::handlers::SidebarPin_Response>(proto::handlers::SIDEBAR_PIN, request)
                  .has_value(),
              c.result)
        << c.name;
    EXPECT_THAT(FiledObjects(sidebar_id_), testing::ElementsAreArray(c.sidebar)) << c.name;
  }
  // Bringing the entry back changed both its visibility and its place, so it has two marks. The
  // entry that was just hidden did not move and has one.
  EXPECT_THAT(Stored<FolderObject>(hidden.id()).dirty(), ElementsAre(10, 9));
  EXPECT_EQ(Stored<FolderObject>(shown.id()).visibility(), FolderObjectEnum::HIDE);
  EXPECT_THAT(Stored<FolderObject>(shown.id()).dirty(), ElementsAre(10));
  // The handler generated the id of this entry, so the entry is looked up through the index by
  // object.
  const FolderObject unlisted =
      Stored<FolderObject>(ReadIndex("FolderObject/object/" + ThreadId(1)).at(0));
  EXPECT_EQ(unlisted.visibility(), FolderObjectEnum::HIDE);
  EXPECT_THAT(unlisted.dirty(), ElementsAre(1));
  // Every case but the workgroup without a folder names its target.
  EXPECT_EQ(TakeMetrics().count("sidebar_pin"), 6u);
  EXPECT_TRUE(test::IsConsistent(db_));
}

}  // namespace
}  // namespace syncer
