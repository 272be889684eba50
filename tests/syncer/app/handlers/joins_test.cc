/*
 * Checks what joining a thread or a folder leaves in the local store. Each test writes objects
 * with chosen permits, runs the join handler through the fixture, then reads back the changed
 * object, the new membership and, for folders, the entry in the user's archive. Dirty marks show
 * what waits to be sent, and refused joins must leave none. Successful joins end with a
 * consistency check of the database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syncer/core/db/db.h"
#include "syncer/core/db/options.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "tests/syncer/app/handlers/folders_fixture.h"

namespace syncer {
namespace {

using proto::access::FolderPermits;
using testing::ElementsAre;
using testing::IsEmpty;

// Adds the join calls, which reduce a handler's response to success or failure, and helpers to set
// up and inspect the store.
class JoinsTest : public FoldersTest {
 protected:
  bool JoinThread(const std::string& thread_id) {
    proto::handlers::JoinThread_Request request;
    request.set_thread_id(thread_id);
    return Run<proto::handlers::JoinThread_Response>(proto::handlers::JOIN_THREAD, request)
        .has_value();
  }
  bool JoinFolder(const std::string& folder_id) {
    proto::handlers::JoinFolder_Request request;
    request.set_folder_id(folder_id);
    return Run<proto::handlers::JoinFolder_Response>(proto::handlers::JOIN_FOLDER, request)
        .has_value();
  }
  // Names a stored object by a temporary id too, as after the save that gave it its server id.
  std::string TempIdFor(const std::string& id, proto::id::Type kind) {
    const std::string temp_id = ID::NewTempId(kind);
    db::WriteBatch batch;
    // Only the mapping from temporary to server id is written. The object itself stays stored
    // under its server id.
    batch.Put(TempIdKey(temp_id), id);
    EXPECT_TRUE(db_.db()->Write(db::WriteOptions(), &batch).ok());
    return temp_id;
  }
  // The new objects of a kind that wait to be sent.
  std::vector<std::string> NewIds(proto::id::Type kind) const {
    std::vector<std::string> ids;
    for (const std::string& id : DirtyIds()) {
      // Both conditions matter: a joined thread or folder is dirty as well but has a server id,
      // and a folder join creates objects of more than one kind.
      if (ID::Type(id) == kind && ID::IsTempId(id)) ids.push_back(id);
    }
    return ids;
  }
  // The JOIN permit is what lets the user in. The source is set so that a test can see it survive
  // the change of permits.
  static Folder JoinableFolder(const std::string& id) {
    Folder folder = MakeFolder(id, proto::folders::FolderEnum::SHARED);
    folder.mutable_permits()->add_permits(FolderPermits::READ);
    folder.mutable_permits()->add_permits(FolderPermits::JOIN);
    folder.mutable_permits()->set_source(proto::access::COMPANY);
    return folder;
  }
};

TEST_F(JoinsTest, JoinedThreadHasTheUserAsParticipant) {
  Thread thread;
  thread.set_id(ThreadId(1));
  thread.add_permits(proto::access::READ_DOCUMENT);
  thread.add_permits(proto::access::JOIN);
  Thread closed;
  closed.set_id(ThreadId(2));
  closed.add_permits(proto::access::READ_DOCUMENT);
  ASSERT_TRUE(Write({&thread, &closed}));

  // One thread lacks the JOIN permit, one is not stored, and one id belongs to a folder.
  for (const std::string& refused : {closed.id(), ThreadId(9), FolderId(10)}) {
    EXPECT_FALSE(JoinThread(refused)) << refused;
  }
  EXPECT_THAT(DirtyIds(), IsEmpty());

  // The editor may still hold the thread's temporary id; the member keeps it, as the editor sent.
  const std::string temp_id = TempIdFor(thread.id(), proto::id::THREAD);
  ASSERT_TRUE(JoinThread(temp_id));
  const Thread joined = Stored<Thread>(thread.id());
  // For a thread, ALL is added behind the permits it already had. A joined folder instead ends up
  // with ALL alone.
  EXPECT_THAT(joined.permits(),
              ElementsAre(proto::access::READ_DOCUMENT, proto::access::JOIN, proto::access::ALL));
  // Dirty marks are field numbers. On an existing object they name just the changed field.
  EXPECT_THAT(joined.dirty(), ElementsAre(Thread::kPermitsFieldNumber));
  const std::vector<std::string> members = NewIds(proto::id::THREAD_MEMBER);
  ASSERT_EQ(members.size(), 1u);
  const ThreadMember member = Stored<ThreadMember>(members[0]);
  EXPECT_EQ(member.thread_id(), temp_id);
  EXPECT_EQ(member.root_id(), temp_id);
  EXPECT_EQ(member.user_id(), USER_ID_);
  EXPECT_EQ(member.added_by(), USER_ID_);
  EXPECT_EQ(member.added_usec(), test::ManualClock::START_USEC_);
  EXPECT_EQ(member.level(), proto::threads::ThreadMemberEnum::PARTICIPANT);
  EXPECT_TRUE(member.joined_thread());
  // A new object is marked by its id field alone, whatever other fields were filled in.
  EXPECT_THAT(member.dirty(), ElementsAre(ThreadMember::kIdFieldNumber));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(JoinsTest, JoinedFolderIsArchivedWithFullAccess) {
  const Folder folder = JoinableFolder(FolderId(10));
  Folder closed = MakeFolder(FolderId(11), proto::folders::FolderEnum::SHARED);
  closed.mutable_permits()->add_permits(FolderPermits::READ);
  const Folder without_permits = MakeFolder(FolderId(12));
  ASSERT_TRUE(Write({&folder, &closed, &without_permits}));

  // The refused ids are a folder that can be read but not joined, one to which no permits were
  // added, one that is not stored, and a thread.
  for (const std::string& refused :
       {closed.id(), without_permits.id(), FolderId(19), ThreadId(1)}) {
    EXPECT_FALSE(JoinFolder(refused)) << refused;
  }
  EXPECT_THAT(DirtyIds(), IsEmpty());

  ASSERT_TRUE(JoinFolder(folder.id()));
  const Folder joined = Stored<Folder>(folder.id());
  EXPECT_THAT(joined.permits().permits(), ElementsAre(FolderPermits::ALL));
  // The permits were READ and JOIN from COMPANY: the list is replaced, while the source stays.
  EXPECT_EQ(joined.permits().source(), proto::access::COMPANY);
  EXPECT_THAT(joined.dirty(), ElementsAre(Folder::kPermitsFieldNumber));
  // Filed without a place among the archive's arranged entries, until the service gives it one.
  const std::vector<std::string> entries = ReadIndex("FolderObject/object/" + folder.id());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Stored<FolderObject>(entries[0]).folder_id(), archive_id_);
  EXPECT_THAT(NewIds(proto::id::FOLDER_OBJECT), ElementsAre(entries[0]));
  FolderMember member;
  ASSERT_TRUE(FindFolderMember(folder.id(), USER_ID_, &member));
  // The member found for the user must be the only new one, so the join adds no duplicate.
  EXPECT_THAT(NewIds(proto::id::FOLDER_MEMBER), ElementsAre(member.id()));
  EXPECT_TRUE(test::IsConsistent(db_));
}

// Without an archive there is nowhere to file the folder: the user joins all the same.
TEST_F(JoinsTest, UserWithoutArchiveJoinsWithoutEntry) {
  // The stored user is loaded and written back, so that only the archive id differs from the
  // fixture's user.
  User user = Stored<User>(USER_ID_);
  user.clear_archive_folder_id();
  const Folder folder = JoinableFolder(FolderId(10));
  ASSERT_TRUE(Write({&user, &folder}));

  ASSERT_TRUE(JoinFolder(folder.id()));
  EXPECT_THAT(NewIds(proto::id::FOLDER_OBJECT), IsEmpty());
  EXPECT_THAT(NewIds(proto::id::FOLDER_MEMBER), testing::SizeIs(1));
  // Access is still raised to ALL, so it does not depend on the archive entry.
  EXPECT_THAT(Stored<Folder>(folder.id()).permits().permits(), ElementsAre(FolderPermits::ALL));
  EXPECT_TRUE(test::IsConsistent(db_));
}

}  // namespace
}  // namespace syncer
