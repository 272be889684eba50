/*
 * Runs the requests that create a workgroup, change its members, set one member's level and mark a
 * workgroup as seen, against a store that each test fills first. After a request the test reads
 * records and index entries back. Much of the checking is on the dirty lists, where a handler
 * leaves the number of a field it changed, so a missing, extra or repeated mark fails the test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "syncer/core/db/db.h"
#include "syncer/core/db/options.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "tests/syncer/app/handlers/folders_fixture.h"

namespace syncer {
namespace {

using proto::folders::FolderEnum;
using proto::teams::WorkgroupMemberEnum;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

class WorkgroupMembersTest : public FoldersTest {
 protected:
  static std::string UserId(int number) { return ServerId(proto::id::USER, number); }
  static std::string WorkgroupId(int number) { return ServerId(proto::id::WORKGROUP, number); }

  std::optional<proto::handlers::CreateWorkgroup_Response> Create(
      const proto::handlers::CreateWorkgroup_Request& request) {
    return Run<proto::handlers::CreateWorkgroup_Response>(proto::handlers::CREATE_WORKGROUP,
                                                          request);
  }
  // The number makes the record's id, so two members in one test need different numbers. The
  // returned copy is the record as written; its id serves to load what a handler made of it.
  WorkgroupMember StoreMember(int number, const std::string& workgroup_id,
                              const std::string& user_id) {
    WorkgroupMember member;
    member.set_id(ServerId(proto::id::WORKGROUP_MEMBER, number));
    member.set_workgroup_id(workgroup_id);
    member.set_user_id(user_id);
    EXPECT_TRUE(Write(member));
    return member;
  }
};

TEST_F(WorkgroupMembersTest, NewWorkgroupHasItsMembersAndAFolderToCome) {
  User colleague;
  colleague.set_id(UserId(2));
  ASSERT_TRUE(Write(colleague));
  proto::handlers::CreateWorkgroup_Request request;
  request.set_name("Design");
  request.add_user_ids(UserId(2));
  request.add_user_ids(UserId(3));  // Not stored.
  request.add_invited_contacts()->add_phone_numbers("+15550100");
  request.set_should_create_default_chat_channel(false);
  EXPECT_FALSE(Create(request));  // A workgroup belongs to a company.

  request.set_company_id(company_id_);
  const auto response = Create(request);
  ASSERT_TRUE(response);
  const Workgroup workgroup = Stored<Workgroup>(response->workgroup_id());
  // A new record is marked by its id alone, though name, company and folder are set too.
  EXPECT_THAT(workgroup.dirty(), ElementsAre(Workgroup::kIdFieldNumber));
  EXPECT_EQ(workgroup.name(), "Design");
  EXPECT_EQ(workgroup.company_id(), company_id_);
  EXPECT_EQ(workgroup.workgroup_type(), proto::teams::Enum::BUSINESS);
  EXPECT_FALSE(workgroup.has_should_create_default_chat_channel());
  EXPECT_FALSE(workgroup.has_color());
  // The folder id is handed out before the folder exists: it is a temporary id with no record
  // under it. The invitation below is already filed under that id.
  EXPECT_EQ(ID::Type(workgroup.folder_id()), proto::id::FOLDER);
  EXPECT_TRUE(ID::IsTempId(workgroup.folder_id()));
  EXPECT_FALSE(Load<Folder>(workgroup.folder_id()));

  // Of the two user ids sent, only 2 has a stored User. Id 3 is passed over without failing the
  // request, so the index holds one member.
  const std::vector<std::string> members = ReadIndex("WorkgroupMember/" + workgroup.id());
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(Stored<WorkgroupMember>(members[0]).user_id(), UserId(2));
  const std::vector<std::string> invited =
      ReadIndex("InvitedFolderMember/" + workgroup.folder_id());
  ASSERT_EQ(invited.size(), 1u);
  EXPECT_EQ(Stored<InvitedFolderMember>(invited[0]).phone(), "+15550100");
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(WorkgroupMembersTest, OnlyASharedRootOfNoWorkgroupBecomesItsFolder) {
  // Each of the three breaks one condition: 10 is made without SHARED, 11 is shared but lies in
  // 10, and 12 is a shared root that already names workgroup 9.
  Folder owned = MakeFolder(FolderId(12), FolderEnum::SHARED);
  owned.set_workgroup_id(WorkgroupId(9));
  const Folder folders[] = {
      MakeFolder(FolderId(10)),
      MakeFolder(FolderId(11), FolderEnum::SHARED, FolderId(10)),
      owned,
  };
  for (const Folder& folder : folders) {
    ASSERT_TRUE(Write(folder));
    proto::handlers::CreateWorkgroup_Request request;
    request.set_company_id(company_id_);
    request.set_existing_folder_id(folder.id());
    EXPECT_FALSE(Create(request)) << folder.id();
    // A refusal must leave no marked record behind, such as a half-made workgroup.
    EXPECT_THAT(DirtyIds(), IsEmpty()) << folder.id();
  }

  const Folder root = MakeFolder(FolderId(13), FolderEnum::SHARED);
  ASSERT_TRUE(Write(root));
  proto::handlers::CreateWorkgroup_Request request;
  request.set_company_id(company_id_);
  request.set_existing_folder_id(root.id());
  const auto response = Create(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(Stored<Workgroup>(response->workgroup_id()).folder_id(), root.id());
  // The link is kept on both sides, yet the folder gets no dirty mark for its half.
  EXPECT_EQ(Stored<Folder>(root.id()).workgroup_id(), response->workgroup_id());
  EXPECT_THAT(Stored<Folder>(root.id()).dirty(), IsEmpty());
}

TEST_F(WorkgroupMembersTest, MembersComeAndGoAndTheUsersStandingFollows) {
  Workgroup workgroup;
  workgroup.set_id(WorkgroupId(1));
  workgroup.set_folder_id(FolderId(10));
  User colleague;
  colleague.set_id(UserId(2));
  InvitedFolderMember invitation;
  invitation.set_id(ServerId(proto::id::INVITED_FOLDER_MEMBER, 1));
  invitation.set_folder_id(FolderId(10));
  const Folder folder = MakeFolder(FolderId(10), FolderEnum::SHARED);
  ASSERT_TRUE(Write({&workgroup, &colleague, &invitation, &folder}));
  const WorkgroupMember own = StoreMember(1, workgroup.id(), USER_ID_);
  const WorkgroupMember other = StoreMember(2, workgroup.id(), UserId(3));

  proto::handlers::UpdateWorkgroupMembers_Request request;
  request.set_workgroup_id(workgroup.id());
  // The user's own id stands in both lists, to see which one prevails. Of the others, 2 has a User
  // record but no membership, 3 has a membership, and 4 has neither.
  request.add_add_user_ids(USER_ID_);
  request.add_add_user_ids(UserId(2));
  request.add_remove_user_ids(USER_ID_);
  request.add_remove_user_ids(UserId(3));
  request.add_remove_user_ids(UserId(4));  // Not a member.
  request.add_invite_contacts()->add_emails("bo@example.com");
  request.add_remove_invited_member_ids(invitation.id());
  ASSERT_TRUE(Run<proto::handlers::UpdateWorkgroupMembers_Response>(
      proto::handlers::UPDATE_WORKGROUP_MEMBERS, request));

  // Leaving wins over joining.
  EXPECT_EQ(Stored<Workgroup>(workgroup.id()).member_level(), WorkgroupMemberEnum::REMOVED);
  // One mark and not two, although the same request both added and removed the user.
  EXPECT_THAT(Stored<Workgroup>(workgroup.id()).dirty(), ElementsAre(18));
  for (const WorkgroupMember& member : {own, other}) {
    EXPECT_EQ(Stored<WorkgroupMember>(member.id()).level(), WorkgroupMemberEnum::REMOVED);
    EXPECT_THAT(Stored<WorkgroupMember>(member.id()).dirty(), ElementsAre(8));
  }
  EXPECT_THAT(Stored<InvitedFolderMember>(invitation.id()).dirty(), ElementsAre(9));
  // The removed invitation can still be loaded by id, but the index no longer lists it: one taken
  // out and one added leaves a single entry, the new one.
  const std::vector<std::string> invited = ReadIndex("InvitedFolderMember/" + folder.id());
  ASSERT_EQ(invited.size(), 1u);
  EXPECT_EQ(Stored<InvitedFolderMember>(invited[0]).email(), "bo@example.com");
  const auto metrics = TakeMetrics();
  // Both ids to add are counted, the user's own included. Of the three ids to remove two are
  // counted, as 4 has no member record.
  EXPECT_EQ(metrics.count("add_workgroup_member"), 2u);
  EXPECT_EQ(metrics.count("remove_workgroup_member"), 2u);
  EXPECT_TRUE(test::IsConsistent(db_));

  // Joining alone makes the user a member.
  ASSERT_TRUE(Write(workgroup));
  // Writing back the copy from the start drops the REMOVED level and its mark, so MEMBER can come
  // only from this second run. The user's own member record is not reset and still says REMOVED
  // when the run begins.
  request.clear_remove_user_ids();
  ASSERT_TRUE(Run<proto::handlers::UpdateWorkgroupMembers_Response>(
      proto::handlers::UPDATE_WORKGROUP_MEMBERS, request));
  EXPECT_EQ(Stored<Workgroup>(workgroup.id()).member_level(), WorkgroupMemberEnum::MEMBER);
}

TEST_F(WorkgroupMembersTest, MemberLevelWithoutAValueRemoves) {
  // The request names the record by workgroup and user together, not by member id, and no
  // Workgroup record is stored for it.
  const WorkgroupMember member = StoreMember(1, WorkgroupId(1), UserId(2));
  proto::handlers::UpdateWorkgroupMember_Request request;
  request.set_workgroup_id(WorkgroupId(1));
  request.set_user_id(UserId(2));
  request.set_level(WorkgroupMemberEnum::ADMINISTRATOR);
  ASSERT_TRUE(Run<proto::handlers::UpdateWorkgroupMember_Response>(
      proto::handlers::UPDATE_WORKGROUP_MEMBER, request));
  EXPECT_EQ(Stored<WorkgroupMember>(member.id()).level(), WorkgroupMemberEnum::ADMINISTRATOR);

  // An absent level does not mean "leave it as it is": it replaces ADMINISTRATOR with REMOVED.
  // Marks are appended even when already present, so two updates leave 8 twice.
  request.clear_level();
  ASSERT_TRUE(Run<proto::handlers::UpdateWorkgroupMember_Response>(
      proto::handlers::UPDATE_WORKGROUP_MEMBER, request));
  EXPECT_EQ(Stored<WorkgroupMember>(member.id()).level(), WorkgroupMemberEnum::REMOVED);
  EXPECT_THAT(Stored<WorkgroupMember>(member.id()).dirty(), ElementsAre(8, 8));

  request.set_user_id(UserId(3));
  EXPECT_FALSE(Run<proto::handlers::UpdateWorkgroupMember_Response>(
      proto::handlers::UPDATE_WORKGROUP_MEMBER, request));
}

// The editor may still hold the temporary id of a member record that the service has named since.
TEST_F(WorkgroupMembersTest, SeenWorkgroupTakesTheTimeOfEachLookUnderItsServerId) {
  WorkgroupMember member = StoreMember(1, WorkgroupId(1), USER_ID_);
  member.mutable_view_state()->set_unseen_count(4);
  ASSERT_TRUE(Write(member));
  const std::string temp_id = ID::NewTempId(proto::id::WORKGROUP_MEMBER);
  db::WriteBatch batch;
  // Leads from the temporary id to the server id; the first look needs this entry to find the
  // record.
  batch.Put(TempIdKey(temp_id), member.id());
  ASSERT_TRUE(db_.db()->Write(db::WriteOptions(), &batch).ok());

  proto::handlers::MarkWorkgroupAsSeen_Request request;
  request.set_workgroup_member_id(temp_id);
  request.set_last_seen_usec(1);  // The engine's clock counts, not the editor's.
  ASSERT_TRUE(Run<proto::handlers::MarkWorkgroupAsSeen_Response>(
      proto::handlers::MARK_WORKGROUP_AS_SEEN, request));
  // Without this step both looks would carry the same time, and the check could not tell whether
  // the second one was written.
  clock_.Advance(std::chrono::seconds(5));
  request.set_workgroup_member_id(member.id());
  ASSERT_TRUE(Run<proto::handlers::MarkWorkgroupAsSeen_Response>(
      proto::handlers::MARK_WORKGROUP_AS_SEEN, request));

  const WorkgroupMember stored = Stored<WorkgroupMember>(member.id());
  EXPECT_EQ(stored.view_state().last_seen_usec(), clock_.Now());
  // A look replaces the time and leaves the rest of the view state, here the count of 4, alone.
  EXPECT_EQ(stored.view_state().unseen_count(), 4);
  EXPECT_THAT(stored.dirty(), ElementsAre(13, 13));
  // Loading without following the mapping shows that the first look left no second record under
  // the temporary id.
  EXPECT_FALSE(db_.storage()->Load<WorkgroupMember>(temp_id, /*follow_temp_ids=*/false));

  request.set_workgroup_member_id(ServerId(proto::id::WORKGROUP_MEMBER, 2));
  EXPECT_FALSE(Run<proto::handlers::MarkWorkgroupAsSeen_Response>(
      proto::handlers::MARK_WORKGROUP_AS_SEEN, request));
  EXPECT_TRUE(test::IsConsistent(db_));
}

}  // namespace
}  // namespace syncer
