/*
 * Drives the UPDATE_THREAD_MEMBERS handler against stored records and checks what it leaves
 * behind. A test writes members, folders or invitations around one personal thread, builds a
 * request from id and level pairs, runs it, and reads the records back by id or through the
 * thread's index lists. The numbers in a record's dirty list show which changes the handler marked
 * there, and an empty list shows that it left the record alone. Metrics and the set of changed ids
 * are checked where they matter, and the tests that change data end with a consistency check of
 * the database.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/syncer/app/handlers/folders_fixture.h"

namespace syncer {
namespace {

using proto::access::ThreadAccess;
using proto::folders::FolderEnum;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

// The constructor stores a personal thread before the test body runs. The handler works on the
// stored record, so thread_ in memory stays personal and without marks, and writing it again
// restores the starting state.
class ThreadMembersTest : public FoldersTest {
 protected:
  ThreadMembersTest() {
    thread_.set_id(ThreadId(1));
    thread_.set_personal(true);
    EXPECT_TRUE(Write(thread_));
  }

  static std::string UserId(int number) { return ServerId(proto::id::USER, number); }
  // The member is stored without an access level, which the handler treats as OWN. A test that
  // needs another level sets it on the returned copy and writes that again, as is done for the
  // editor.
  ThreadMember StoreMember(int number, const std::string& user_id) {
    ThreadMember member;
    member.set_id(ServerId(proto::id::THREAD_MEMBER, number));
    member.set_thread_id(thread_.id());
    member.set_user_id(user_id);
    EXPECT_TRUE(Write(member));
    return member;
  }
  // Without a level the field stays unset, which is not the same as NONE: a new user with no level
  // becomes a member with OWN, while NONE asks for removal.
  static void AddUpdate(google::protobuf::RepeatedPtrField<proto::access::AccessUpdate>* updates,
                        const std::string& id, std::optional<ThreadAccess::Level> level) {
    proto::access::AccessUpdate* update = updates->Add();
    update->set_id(id);
    if (level) update->set_thread_access_level(*level);
  }
  // Tells only whether the handler gave a response. Tests that must see which ids were touched use
  // Call with a Changes of their own instead.
  bool Update(const proto::handlers::UpdateThreadMembers_Request& request) {
    return Run<proto::handlers::UpdateThreadMembers_Response>(
               proto::handlers::UPDATE_THREAD_MEMBERS, request)
        .has_value();
  }
  // New members get ids that the test cannot know, so the search goes by user id through the
  // thread's index. A removed member is off that index and has to be read by its own id. A miss
  // fails the test but still returns an empty member, so the checks after it go on running.
  ThreadMember MemberOf(const std::string& user_id) {
    for (const std::string& id : ReadIndex("ThreadMember/" + thread_.id())) {
      const ThreadMember member = Stored<ThreadMember>(id);
      if (member.user_id() == user_id) return member;
    }
    ADD_FAILURE() << "No member " << user_id;
    return ThreadMember();
  }

  Thread thread_;
};

// One request mixes seven updates: two people join, one is removed, one changes level, and three
// entries have no effect. The checks below show that the entries without effect do not stop the
// others.
TEST_F(ThreadMembersTest, MembersAreAddedChangedAndRemovedByUserId) {
  ThreadMember editor = StoreMember(2, UserId(2));
  editor.set_thread_access_level(ThreadAccess::EDIT);
  ASSERT_TRUE(Write(editor));
  const ThreadMember owner = StoreMember(3, UserId(3));  // No level: OWN.
  const ThreadMember viewer = StoreMember(4, UserId(4));

  proto::handlers::UpdateThreadMembers_Request request;
  request.set_thread_id(thread_.id());
  auto* updates = request.mutable_member_updates();
  // A workgroup id among the member updates is passed over and the request still succeeds. No
  // member is made for it, or the list would hold five entries at the end.
  AddUpdate(updates, ServerId(proto::id::WORKGROUP, 1), ThreadAccess::EDIT);  // Not a user.
  AddUpdate(updates, UserId(5), std::nullopt);
  AddUpdate(updates, UserId(6), ThreadAccess::VIEW);
  AddUpdate(updates, UserId(2), ThreadAccess::NONE);
  // The stored member has no level, which already counts as OWN, so asking for OWN leaves its
  // dirty list empty.
  AddUpdate(updates, UserId(3), ThreadAccess::OWN);
  // This member also starts without a level, so COMMENT is a real change from OWN and gives the
  // mark 31.
  AddUpdate(updates, UserId(4), ThreadAccess::COMMENT);
  AddUpdate(updates, UserId(7), ThreadAccess::NONE);  // Not a member.
  ASSERT_TRUE(Update(request));

  EXPECT_EQ(MemberOf(UserId(5)).thread_access_level(), ThreadAccess::OWN);
  EXPECT_EQ(MemberOf(UserId(6)).thread_access_level(), ThreadAccess::VIEW);
  // The explicit -1 is what a fresh member starts with; an unset number would read as 0 unless the
  // field had another default.
  EXPECT_EQ(MemberOf(UserId(6)).seen_message_sequence(), -1);
  // Removal keeps the record and sets its level to REMOVED with the mark 10. It is read by id
  // because the index no longer leads to it.
  EXPECT_EQ(Stored<ThreadMember>(editor.id()).level(), proto::threads::ThreadMemberEnum::REMOVED);
  EXPECT_THAT(Stored<ThreadMember>(editor.id()).dirty(), ElementsAre(10));
  EXPECT_THAT(Stored<ThreadMember>(owner.id()).dirty(), IsEmpty());
  EXPECT_THAT(Stored<ThreadMember>(viewer.id()).dirty(), ElementsAre(31));
  // Three stored, two new, and the removed one off the list.
  EXPECT_EQ(ReadIndex("ThreadMember/" + thread_.id()).size(), 4u);
  // People joined, so the thread is no longer the user's alone.
  EXPECT_FALSE(Stored<Thread>(thread_.id()).personal());
  // The mark 14 goes with the change of personal from true to false. It appears once although two
  // people joined.
  EXPECT_THAT(Stored<Thread>(thread_.id()).dirty(), ElementsAre(14));

  const auto metrics = TakeMetrics();
  // Joining is counted once for each new person, and once more as a group whose ids are joined by
  // a comma in request order. The removal is reported in both forms too, even with one person.
  EXPECT_EQ(metrics.count("add_thread_member"), 2u);
  EXPECT_THAT(metrics.find("add_thread_member_multi")->second,
              ElementsAre(Pair("recipient_ids", UserId(5) + "," + UserId(6)),
                          Pair("thread_id", thread_.id())));
  EXPECT_THAT(metrics.find("remove_thread_member")->second,
              ElementsAre(Pair("thread_id", thread_.id()), Pair("user_id", UserId(2))));
  EXPECT_THAT(metrics.find("remove_thread_member_multi")->second,
              ElementsAre(Pair("recipient_ids", UserId(2)), Pair("thread_id", thread_.id())));
  EXPECT_TRUE(test::IsConsistent(db_));
}

// When users remove themselves, the thread leaves a folder only if they created it and it is not
// shared. Of the three folders here, one meets both conditions and each of the others fails
// exactly one.
TEST_F(ThreadMembersTest, LeavingTakesTheThreadOutOfTheUsersOwnPrivateFolders) {
  const ThreadMember own = StoreMember(1, USER_ID_);
  Folder mine = MakeFolder(FolderId(10));
  mine.set_creator_id(USER_ID_);
  Folder theirs = MakeFolder(FolderId(11));
  theirs.set_creator_id(UserId(2));
  Folder shared = MakeFolder(FolderId(12), FolderEnum::SHARED);
  shared.set_creator_id(USER_ID_);
  ASSERT_TRUE(Write({&mine, &theirs, &shared}));
  const FolderObject in_mine = StoreEntry(1, mine.id(), thread_.id(), "M");
  StoreEntry(2, theirs.id(), thread_.id(), "M");
  StoreEntry(3, shared.id(), thread_.id(), "M");

  proto::handlers::UpdateThreadMembers_Request request;
  request.set_thread_id(thread_.id());
  AddUpdate(request.mutable_member_updates(), USER_ID_, ThreadAccess::NONE);
  ASSERT_TRUE(Update(request));
  // The user's own membership gets no mark, unlike the removal of somebody else, which marks the
  // member with 10.
  EXPECT_THAT(Stored<ThreadMember>(own.id()).dirty(), IsEmpty());
  // ElementsAre also fixes the order, so 9 has to be marked before 3 on the entry that was taken
  // out.
  EXPECT_THAT(Stored<FolderObject>(in_mine.id()).dirty(), ElementsAre(9, 3));
  EXPECT_THAT(FiledObjects(mine.id()), IsEmpty());
  EXPECT_THAT(FiledObjects(theirs.id()), ElementsAre(thread_.id()));
  EXPECT_THAT(FiledObjects(shared.id()), ElementsAre(thread_.id()));
  // The match covers all metrics taken, so leaving must report this single event and none of the
  // events used for removing others.
  EXPECT_THAT(
      TakeMetrics(),
      ElementsAre(Pair("remove_own_thread_member",
                       ElementsAre(Pair("thread_id", thread_.id()), Pair("user_id", USER_ID_)))));
  EXPECT_TRUE(test::IsConsistent(db_));
}

// Three stored invitations meet three updates: NONE withdraws one, VIEW changes one that had no
// level, and VIEW on one that has it already does nothing. A fourth invitation is made from an
// email address in the same request.
TEST_F(ThreadMembersTest, InvitationsAreMadeChangedAndWithdrawn) {
  InvitedThreadMember pending, viewer, same;
  pending.set_id(ServerId(proto::id::INVITED_THREAD_MEMBER, 1));
  pending.set_thread_id(thread_.id());
  // Copying before the id is replaced carries over the thread id and the unset level, so `viewer`
  // has no level until the request gives it one.
  viewer = pending;
  viewer.set_id(ServerId(proto::id::INVITED_THREAD_MEMBER, 2));
  same = pending;
  same.set_id(ServerId(proto::id::INVITED_THREAD_MEMBER, 3));
  same.set_thread_access_level(ThreadAccess::VIEW);
  ASSERT_TRUE(Write({&pending, &viewer, &same}));

  proto::handlers::UpdateThreadMembers_Request request;
  request.set_thread_id(thread_.id());
  request.add_invited_contacts()->add_emails("ann@example.com");
  request.set_invited_access_level(ThreadAccess::COMMENT);
  AddUpdate(request.mutable_invited_member_updates(), pending.id(), ThreadAccess::NONE);
  AddUpdate(request.mutable_invited_member_updates(), viewer.id(), ThreadAccess::VIEW);
  AddUpdate(request.mutable_invited_member_updates(), same.id(), ThreadAccess::VIEW);
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(Call<proto::handlers::UpdateThreadMembers_Response>(
      proto::handlers::UPDATE_THREAD_MEMBERS, request, &changes));

  // Withdrawing marks 9 and a changed level marks 13, so the two outcomes can be told apart
  // without reading other fields.
  EXPECT_THAT(Stored<InvitedThreadMember>(pending.id()).dirty(), ElementsAre(9));
  EXPECT_THAT(Stored<InvitedThreadMember>(viewer.id()).dirty(), ElementsAre(13));
  EXPECT_THAT(Stored<InvitedThreadMember>(same.id()).dirty(), IsEmpty());
  const std::vector<std::string> invited = ReadIndex("InvitedThreadMember/" + thread_.id());
  // Three were stored, one was withdrawn and one was made: 3 - 1 + 1 = 3.
  ASSERT_EQ(invited.size(), 3u);  // The withdrawn one has left the list.
  std::vector<std::string> emails;
  for (const std::string& id : invited) emails.push_back(Stored<InvitedThreadMember>(id).email());
  EXPECT_THAT(emails, testing::Contains("ann@example.com"));
  EXPECT_FALSE(Stored<Thread>(thread_.id()).personal());
  EXPECT_TRUE(changes.ids().contains(thread_.id()));

  // The same for a thread that is not personal leaves the thread alone.
  Changes again(Changes::LOCAL);
  // The contact stays in the request, so this run still invites somebody. The thread stopped being
  // personal in the first run, so there is nothing left to change on it.
  request.clear_invited_member_updates();
  ASSERT_TRUE(Call<proto::handlers::UpdateThreadMembers_Response>(
      proto::handlers::UPDATE_THREAD_MEMBERS, request, &again));
  EXPECT_FALSE(again.ids().contains(thread_.id()));
  EXPECT_TRUE(test::IsConsistent(db_));
}

// Levels on folder ids file a thread or take it out: NONE removes it from a folder and another
// level puts it in. Each case starts with the thread in shared_from and checks the old entry, the
// new ones and whether the thread stays personal.
TEST_F(ThreadMembersTest, FolderUpdatesFileAndMoveTheThread) {
  const Folder shared_from = MakeFolder(FolderId(10), FolderEnum::SHARED);
  const Folder shared_to = MakeFolder(FolderId(11), FolderEnum::SHARED);
  const Folder private_to = MakeFolder(FolderId(12));
  ASSERT_TRUE(Write({&shared_from, &shared_to, &private_to}));
  // Another thread already in the private folder makes the position of the new entry visible.
  // Number 9 keeps clear of the entry numbers 1 to 3 that the loop uses.
  StoreEntry(9, private_to.id(), ThreadId(9), "M");
  const struct {
    const char* name;
    std::vector<std::pair<std::string, ThreadAccess::Level>> updates;
    // Expected on the removed entry and on the new ones alike. It is true for one removal with one
    // addition between two shared folders, and false for a private target or a third update.
    bool move_context;
    bool personal;
  } cases[] = {
      {"between shared folders",
       {{shared_from.id(), ThreadAccess::NONE}, {shared_to.id(), ThreadAccess::OWN}},
       true,
       false},
      {"into a private folder",
       {{shared_from.id(), ThreadAccess::NONE}, {private_to.id(), ThreadAccess::OWN}},
       false,
       true},
      {"three updates",
       {{shared_from.id(), ThreadAccess::NONE},
        {shared_to.id(), ThreadAccess::OWN},
        {private_to.id(), ThreadAccess::VIEW}},
       false,
       false},
  };
  int number = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(Write(thread_));  // Personal again.
    // A removed entry stays stored with its deleted flag, so each case takes a new number and does
    // not reuse an earlier record.
    const FolderObject filed = StoreEntry(++number, shared_from.id(), thread_.id(), "M");
    proto::handlers::UpdateThreadMembers_Request request;
    request.set_thread_id(thread_.id());
    for (const auto& [id, level] : c.updates) {
      AddUpdate(request.mutable_folder_updates(), id, level);
    }
    ASSERT_TRUE(Update(request)) << c.name;
    const FolderObject removed = Stored<FolderObject>(filed.id());
    EXPECT_TRUE(removed.deleted()) << c.name;
    // An unset flag would also read as false, so its presence is checked apart from its value.
    EXPECT_TRUE(removed.has_move_context()) << c.name;
    EXPECT_EQ(removed.move_context(), c.move_context) << c.name;
    const std::vector<std::string> entries = ReadIndex("FolderObject/object/" + thread_.id());
    // One update in each case is the removal, so two updates leave one entry and three leave two.
    ASSERT_EQ(entries.size(), c.updates.size() - 1) << c.name;
    for (const std::string& id : entries) {
      const FolderObject entry = Stored<FolderObject>(id);
      EXPECT_EQ(entry.move_context(), c.move_context) << c.name;
      if (entry.folder_id() == private_to.id()) {
        // First in the folder, with the level asked for.
        EXPECT_THAT(FiledObjects(private_to.id()), ElementsAre(thread_.id(), ThreadId(9)));
      }
    }
    EXPECT_EQ(Stored<Thread>(thread_.id()).personal(), c.personal) << c.name;
    // Take the thread out again for the next case.
    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(DeleteFolderObjectsOf(thread_.id(), &changes, ""));
  }

  // An update that names no folder is refused.
  proto::handlers::UpdateThreadMembers_Request request;
  request.set_thread_id(thread_.id());
  // A user id here fails the whole request, whereas a workgroup id among the member updates is
  // merely skipped.
  AddUpdate(request.mutable_folder_updates(), USER_ID_, ThreadAccess::OWN);
  EXPECT_FALSE(Update(request));
  EXPECT_TRUE(test::IsConsistent(db_));
}

// An empty update of a stored thread succeeds and marks nothing. With a folder's id in place of
// the thread's it fails, so the thread is looked up even when there is no work to do.
TEST_F(ThreadMembersTest, RequestWithNothingToChangeStillNeedsTheThread) {
  proto::handlers::UpdateThreadMembers_Request request;
  request.set_thread_id(thread_.id());
  EXPECT_TRUE(Update(request));
  EXPECT_THAT(DirtyIds(), IsEmpty());
  request.set_thread_id(FolderId(10));
  EXPECT_FALSE(Update(request));
}

}  // namespace
}  // namespace syncer
