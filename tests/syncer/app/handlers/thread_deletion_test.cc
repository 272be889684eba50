/*
 * Checks what DELETE_THREAD and DELETE_DOCUMENT leave in the database: the deleted object, its
 * folder entries, the trash and the metrics. The fixture stores the trash and sidebar folders and
 * one earlier trash entry. Each test stores its objects, deletes through the handler, reads
 * objects and folder listings back, and ends by checking that the database is consistent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/syncer/app/handlers/folders_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Pair;

class ThreadDeletionTest : public FoldersTest {
 protected:
  ThreadDeletionTest() {
    const Folder trash = MakeFolder(trash_id_);
    const Folder sidebar = MakeFolder(sidebar_id_);
    EXPECT_TRUE(Write({&trash, &sidebar}));
    // Gives the trash an earlier occupant, thread 9, so that tests can see where a new entry lands
    // and that other deletions leave the trash as it was.
    StoreEntry(9, trash_id_, ThreadId(9), "M");
  }

  bool Delete(const std::string& thread_id, Changes* changes) {
    proto::handlers::DeleteThread_Request request;
    request.set_thread_id(thread_id);
    return Call<proto::handlers::DeleteThread_Response>(proto::handlers::DELETE_THREAD, request,
                                                        changes)
        .has_value();
  }
};

TEST_F(ThreadDeletionTest, DeletedThreadLeavesItsFoldersAndADocumentGoesToTheTrash) {
  const struct {
    const char* name;
    bool document;
    proto::threads::ThreadEnum::Class thread_class;
  } cases[] = {
      {"a chat", false, proto::threads::ThreadEnum::Class(1)},
      {"a document", true, proto::threads::ThreadEnum::DOCUMENT},
      {"a channel", false, proto::threads::ThreadEnum::CHANNEL},
  };
  int number = 0;
  for (const auto& c : cases) {
    Thread thread;
    thread.set_id(ThreadId(++number));
    thread.set_thread_class(c.thread_class);
    // The Document object itself is not stored in this test; the deletion succeeds with just the
    // thread naming it.
    if (c.document) thread.set_document_id(ServerId(proto::id::DOCUMENT, number));
    ASSERT_TRUE(Write(thread));
    // Entry numbers derive from the thread number to stay distinct: thread 2 gets entries 20 and
    // 21, and none meets entry 9 of the fixture.
    const FolderObject in_starred = StoreEntry(number * 10, starred_id_, thread.id(), "M");
    const FolderObject in_personal = StoreEntry(number * 10 + 1, personal_id_, thread.id(), "M");
    TakeMetrics();

    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(Delete(thread.id(), &changes)) << c.name;
    const Thread deleted = Stored<Thread>(thread.id());
    EXPECT_TRUE(deleted.deleted()) << c.name;
    // The dirty list holds field numbers, so this also requires that the deletion marks exactly
    // one field.
    EXPECT_THAT(deleted.dirty(), ElementsAre(3)) << c.name;
    EXPECT_TRUE(deleted.has_deletion_id()) << c.name;
    const std::string deletion_id = deleted.deletion_id();
    // The field is set on the thread for each class, but just the document gets twelve hex digits.
    EXPECT_THAT(deletion_id, MatchesRegex(c.document ? "[0-9a-f]{12}" : "")) << c.name;
    for (const FolderObject& entry : {in_starred, in_personal}) {
      // Entries are kept as tombstones rather than erased, so they can still be loaded by id. For
      // a document they carry the same deletion id as the thread, which ties together what was
      // removed in one deletion.
      const FolderObject tombstoned = Stored<FolderObject>(entry.id());
      EXPECT_TRUE(tombstoned.deleted()) << c.name;
      EXPECT_EQ(tombstoned.has_deletion_id(), c.document) << c.name;
      EXPECT_EQ(tombstoned.deletion_id(), deletion_id) << c.name;
    }
    if (c.document) {
      // The new entry goes ahead of the earlier one, so thread 2 comes before thread 9, and
      // front() below picks the new entry.
      ASSERT_THAT(FiledObjects(trash_id_), ElementsAre(thread.id(), ThreadId(9)));
      const std::string trashed = ReadIndex("FolderObject/folder/" + trash_id_).front();
      EXPECT_EQ(Stored<FolderObject>(trashed).deletion_id(), deletion_id);
    } else {
      EXPECT_EQ(FiledObjects(trash_id_).back(), ThreadId(9)) << c.name;
    }
    // Deleting a channel also changes the sidebar folder; the other two classes must not touch it.
    EXPECT_EQ(changes.ids().contains(sidebar_id_),
              c.thread_class == proto::threads::ThreadEnum::CHANNEL)
        << c.name;
    EXPECT_THAT(TakeMetrics(),
                ElementsAre(Pair("delete_thread", ElementsAre(Pair("thread_id", thread.id())))));
  }
  EXPECT_THAT(FiledObjects(starred_id_), IsEmpty());
  // Of three deletions just the document's added an entry, which makes two with the one from the
  // fixture.
  EXPECT_EQ(FiledObjects(trash_id_).size(), 2u);
  Changes changes(Changes::LOCAL);
  EXPECT_FALSE(Delete(starred_id_, &changes));  // A folder is no thread.
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(ThreadDeletionTest, ThreadDeletedByItsReplacedTemporaryIdLeavesItsFolders) {
  Thread thread;
  thread.set_id("temp:Athread01");
  thread.add_dirty(Thread::kIdFieldNumber);
  ASSERT_TRUE(Write(thread));
  // Pinning files the thread in the starred folder under its temporary id, so the entry refers to
  // an id that is about to be replaced.
  proto::handlers::Pin_Request pin;
  pin.set_object_id(thread.id());
  pin.set_starred(true);
  ASSERT_TRUE(Run<proto::handlers::Pin_Response>(proto::handlers::PIN, pin));
  const std::string entry_id = ReadIndex("FolderObject/folder/" + starred_id_).at(0);
  // Replaces the temporary ids of both the thread and its entry; the listing that follows must
  // already show the new thread id.
  ASSERT_TRUE(Save({{thread.id(), ThreadId(1)}, {entry_id, EntryId(1)}}));
  ASSERT_THAT(FiledObjects(starred_id_), ElementsAre(ThreadId(1)));

  Changes changes(Changes::LOCAL);
  // The local object still holds the temporary id, so the handler has to find the thread now
  // stored as ThreadId(1) from it.
  ASSERT_TRUE(Delete(thread.id(), &changes));
  EXPECT_TRUE(Stored<Thread>(ThreadId(1)).deleted());
  EXPECT_THAT(FiledObjects(starred_id_), IsEmpty());
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(ThreadDeletionTest, DeletedDocumentLeavesItsThreadAndItsFolders) {
  Document document;
  document.set_id(ServerId(proto::id::DOCUMENT, 1));
  document.set_thread_id(ThreadId(1));
  // A copy that differs in its id and in its thread, ThreadId(2), which is never written in this
  // test.
  Document orphan = document;
  orphan.set_id(ServerId(proto::id::DOCUMENT, 2));
  orphan.set_thread_id(ThreadId(2));
  Thread thread;
  thread.set_id(ThreadId(1));
  thread.set_document_id(document.id());
  ASSERT_TRUE(Write({&document, &orphan, &thread}));
  StoreEntry(1, starred_id_, thread.id(), "M");

  proto::handlers::DeleteDocument_Request request;
  request.set_document_id(document.id());
  ASSERT_TRUE(
      Run<proto::handlers::DeleteDocument_Response>(proto::handlers::DELETE_DOCUMENT, request));
  EXPECT_TRUE(Stored<Document>(document.id()).deleted());
  // The thread stays stored but loses its link to the document, and that change is marked dirty.
  // Its starred entry goes too, although the request named just the document.
  EXPECT_FALSE(Stored<Thread>(thread.id()).has_document_id());
  EXPECT_THAT(Stored<Thread>(thread.id()).dirty(), ElementsAre(10));
  EXPECT_THAT(FiledObjects(starred_id_), IsEmpty());
  EXPECT_THAT(TakeMetrics(),
              ElementsAre(Pair("delete_document", ElementsAre(Pair("document_id", document.id()),
                                                              Pair("thread_id", thread.id())))));

  // A document whose thread is not stored is left alone.
  request.set_document_id(orphan.id());
  EXPECT_FALSE(
      Run<proto::handlers::DeleteDocument_Response>(proto::handlers::DELETE_DOCUMENT, request));
  EXPECT_FALSE(Stored<Document>(orphan.id()).deleted());
  EXPECT_TRUE(test::IsConsistent(db_));
}

}  // namespace
}  // namespace syncer
