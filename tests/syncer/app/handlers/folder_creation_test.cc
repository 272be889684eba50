/*
 * Checks what is stored when folders are made: children of a folder, shared folders that stand
 * alone, and collections within the starred folder. Each test sends a creation request, reads the
 * new folder back by the id in the response, and then looks at its entries in the holding folder
 * and at the marks left for the server. Refused requests must leave neither entries nor marks.
 * Most tests close with a consistency check of the whole store, since one request writes several
 * objects that have to agree.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "syncer/core/model/order.h"
#include "tests/syncer/app/handlers/folders_fixture.h"

namespace syncer {
namespace {

using proto::folders::FolderEnum;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using testing::UnorderedElementsAre;

using FolderCreationTest = FoldersTest;

TEST_F(FolderCreationTest, ChildFolderIsSharedOnlyInsideAPlainSharedFolder) {
  // The child's type follows from both the type and the class of the parent. A shared collection
  // still gets a private child, and a shared workgroup takes no child at all; its last column is
  // not looked at.
  const struct {
    FolderEnum::Type parent_type;
    FolderEnum::Class parent_class;
    bool created;
    FolderEnum::Type child_type;
  } cases[] = {
      {FolderEnum::SHARED, FolderEnum::STANDARD, true, FolderEnum::SHARED},
      {FolderEnum::PRIVATE, FolderEnum::STANDARD, true, FolderEnum::PRIVATE},
      {FolderEnum::SHARED, FolderEnum::COLLECTION, true, FolderEnum::PRIVATE},
      {FolderEnum::SHARED, FolderEnum::WORKGROUP, false, FolderEnum::PRIVATE},
  };
  int number = 10;
  for (const auto& c : cases) {
    // Each round has a parent of its own, 11 to 14, so children from earlier rounds don't show up
    // among its entries.
    Folder parent = MakeFolder(FolderId(++number), c.parent_type);
    parent.set_folder_class(c.parent_class);
    ASSERT_TRUE(Write(parent));
    // Drops what earlier rounds queued, so that the list compared below holds this creation alone.
    TakeMetrics();

    proto::handlers::CreateChildFolder_Request request;
    request.set_parent_id(parent.id());
    request.set_title("Plans");
    const auto response = Run<proto::handlers::CreateChildFolder_Response>(
        proto::handlers::CREATE_CHILD_FOLDER, request);
    ASSERT_EQ(response.has_value(), c.created) << number;
    if (!c.created) {
      // Refusal must come before the entry is written, or the parent would list a folder that was
      // never made.
      EXPECT_THAT(ReadIndex("FolderObject/folder/" + parent.id()), IsEmpty());
      continue;
    }
    const Folder child = Stored<Folder>(response->folder_id());
    EXPECT_TRUE(ID::IsTempId(child.id()));
    // The mark on the id stands for the whole new folder. Title, parent and type were set as well,
    // but get no marks of their own.
    EXPECT_THAT(child.dirty(), ElementsAre(Folder::kIdFieldNumber));
    EXPECT_EQ(child.title(), "Plans");
    // The request gave no colour, so none is stored, not even a default one.
    EXPECT_FALSE(child.has_color());
    EXPECT_EQ(child.parent_id(), parent.id());
    EXPECT_EQ(child.creator_id(), USER_ID_);
    // Class and type are written even when they equal the default, so that their presence can be
    // relied on.
    EXPECT_TRUE(child.has_folder_class());
    EXPECT_TRUE(child.has_folder_type());
    EXPECT_EQ(child.folder_type(), c.child_type);
    EXPECT_THAT(FiledObjects(parent.id()), ElementsAre(child.id()));
    // The metric carries class and type as numbers in text: a shared child gives "1" for its type
    // and a private one "0".
    EXPECT_THAT(
        TakeMetrics(),
        ElementsAre(Pair("create_folder",
                         ElementsAre(Pair("folder_class", "0"), Pair("folder_id", child.id()),
                                     Pair("folder_type", c.child_type ? "1" : "0")))));
  }
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderCreationTest, ChildFolderGoesFirstOrLastInItsParent) {
  const Folder parent = MakeFolder(FolderId(10));
  ASSERT_TRUE(Write(parent));
  // An entry in the middle, so that first and last are different places.
  StoreEntry(1, parent.id(), ThreadId(1), "M");
  // The first round puts its child before the thread, the second puts another after it. The parent
  // ends with child, thread, child, which makes the 3 counted below.
  for (const bool at_end : {false, true}) {
    proto::handlers::CreateChildFolder_Request request;
    request.set_parent_id(parent.id());
    request.set_add_to_end(at_end);
    const auto response = Run<proto::handlers::CreateChildFolder_Response>(
        proto::handlers::CREATE_CHILD_FOLDER, request);
    ASSERT_TRUE(response);
    const std::vector<std::string> filed = FiledObjects(parent.id());
    EXPECT_EQ(at_end ? filed.back() : filed.front(), response->folder_id());
  }
  EXPECT_EQ(FiledObjects(parent.id()).size(), 3u);
}

TEST_F(FolderCreationTest, SharedFolderIsARootOfItsOwn) {
  proto::handlers::CreateSharedFolder_Request request;
  request.set_title("Team");
  request.set_color(FolderEnum::Color(3));
  const auto response = Run<proto::handlers::CreateSharedFolder_Response>(
      proto::handlers::CREATE_SHARED_FOLDER, request);
  ASSERT_TRUE(response);
  const Folder folder = Stored<Folder>(response->folder_id());
  EXPECT_EQ(folder.folder_type(), FolderEnum::SHARED);
  // With no parent, the path consists of the folder's own id.
  EXPECT_EQ(folder.full_path(), folder.id());
  EXPECT_EQ(folder.color(), 3);
  EXPECT_FALSE(folder.has_parent_id());
  // The folder is the only marked object: no entry or member is left to be sent along with it.
  EXPECT_THAT(DirtyIds(), ElementsAre(folder.id()));
  EXPECT_THAT(TakeMetrics(),
              ElementsAre(Pair("create_folder", Contains(Pair("folder_type", "1")))));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderCreationTest, CollectionTakesOverEntriesAndObjects) {
  // Two stored entries to be moved, one for a thread and one for a folder. Thread 3 below is given
  // as a plain object and has no entry yet.
  const FolderObject first = StoreEntry(1, starred_id_, ThreadId(1), "M");
  const FolderObject second = StoreEntry(2, starred_id_, FolderId(20), "K");
  proto::handlers::CreateCollection_Request request;
  request.set_parent_id(starred_id_);
  // Entries are named by their own ids, not by those of the objects they file. The handler needs
  // both lists, because an entry has an old place to leave and a plain object has none.
  request.add_folder_object_ids(first.id());
  request.add_folder_object_ids(second.id());
  request.add_object_ids(ThreadId(3));
  request.set_position("T");
  request.set_title("Reading");
  const auto response =
      Run<proto::handlers::CreateCollection_Response>(proto::handlers::CREATE_COLLECTION, request);
  ASSERT_TRUE(response);

  const Folder collection = Stored<Folder>(response->folder_id());
  EXPECT_EQ(collection.folder_class(), FolderEnum::COLLECTION);
  EXPECT_EQ(collection.parent_id(), starred_id_);
  // Although it has a parent, the collection begins a path of its own, unlike what the parent id
  // alone would suggest.
  EXPECT_EQ(collection.full_path(), collection.id());
  EXPECT_EQ(collection.title(), "Reading");
  // The moved entries leave the starred folder, and the collection takes their place.
  EXPECT_THAT(FiledObjects(starred_id_), ElementsAre(collection.id()));
  for (const FolderObject& moved : {first, second}) {
    // Moving is done by tombstoning the old entry and filing the object again, not by changing the
    // entry's folder. The old entry therefore stays readable by its id.
    EXPECT_TRUE(Stored<FolderObject>(moved.id()).deleted());
    EXPECT_THAT(Stored<FolderObject>(moved.id()).dirty(), ElementsAre(3));
  }
  std::vector<std::string> contents;
  for (const std::string& id : ReadIndex("FolderObject/object/" + ThreadId(1))) {
    const FolderObject entry = Stored<FolderObject>(id);
    EXPECT_EQ(entry.folder_id(), collection.id());
    // Entries made along with the collection carry no position key.
    EXPECT_FALSE(entry.has_position());
  }
  // Two entries for folder 20 are stored, the tombstoned one and the new one, but the index lists
  // only the live one.
  EXPECT_EQ(ReadIndex("FolderObject/object/" + FolderId(20)).size(), 1u);
  EXPECT_EQ(ReadIndex("FolderObject/object/" + ThreadId(3)).size(), 1u);
  FolderMember member;
  // The user who makes a collection becomes a member of it at once.
  EXPECT_TRUE(FindFolderMember(collection.id(), USER_ID_, &member));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderCreationTest, CollectionThatCannotBeMadeWritesNothing) {
  const FolderObject entry = StoreEntry(1, starred_id_, ThreadId(1), "M");
  const Folder plain = MakeFolder(FolderId(10));
  ASSERT_TRUE(Write(plain));
  // Each case spoils one part of the request and keeps the other two valid, so a refusal can be
  // put down to that part.
  const struct {
    const char* name;
    std::string parent_id;
    std::string entry_id;
    std::string object_id;
  } cases[] = {
      {"not a starred folder", plain.id(), entry.id(), ThreadId(2)},
      {"a user among the objects", starred_id_, entry.id(), USER_ID_},
      {"an entry that is not stored", starred_id_, EntryId(9), ThreadId(2)},
  };
  for (const auto& c : cases) {
    proto::handlers::CreateCollection_Request request;
    request.set_parent_id(c.parent_id);
    request.add_folder_object_ids(c.entry_id);
    request.add_object_ids(c.object_id);
    EXPECT_FALSE(Run<proto::handlers::CreateCollection_Response>(proto::handlers::CREATE_COLLECTION,
                                                                 request))
        << c.name;
    // The stored objects carry no marks of their own, so any id listed here would have been
    // written by the refused request. The parts that were valid must not be written either.
    EXPECT_THAT(DirtyIds(), IsEmpty()) << c.name;
  }
}

}  // namespace
}  // namespace syncer
