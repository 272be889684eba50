/*
 * Drives the UPDATE_FOLDER_MEMBERS handler against a real store and checks the folders,
 * memberships and invitations it leaves behind, together with the metrics it records. The tests
 * write their starting objects with Write and StoreMember, send requests through Update and read
 * the outcome back with Stored. Dirty lists are compared as field numbers, so they show which
 * fields of an object wait to be sent. State builds up within a test, in the store and in the
 * metrics recorder, so the order of the requests matters.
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

class FolderMembersTest : public FoldersTest {
 protected:
  static std::string UserId(int number) { return ServerId(proto::id::USER, number); }
  // Numbers must differ within a test, because the member's id is built from the number alone. The
  // level stays unset here, so a REMOVED level seen later can only come from the handler.
  FolderMember StoreMember(int number, const std::string& folder_id, const std::string& user_id) {
    FolderMember member;
    member.set_id(ServerId(proto::id::FOLDER_MEMBER, number));
    member.set_folder_id(folder_id);
    member.set_user_id(user_id);
    EXPECT_TRUE(Write(member));
    return member;
  }
  // Only the handler's success is reported; the response and the set of changes are dropped, so
  // tests look in the store for effects.
  bool Update(const proto::handlers::UpdateFolderMembers_Request& request) {
    return Run<proto::handlers::UpdateFolderMembers_Response>(
               proto::handlers::UPDATE_FOLDER_MEMBERS, request)
        .has_value();
  }
};

TEST_F(FolderMembersTest, PrivateFolderThatGainsPeopleBecomesASharedRoot) {
  const Folder parent = MakeFolder(FolderId(10));
  const Folder folder = MakeFolder(FolderId(11), FolderEnum::PRIVATE, parent.id());
  ASSERT_TRUE(Write({&parent, &folder}));

  // Added without sharing: the folder stays as it is.
  proto::handlers::UpdateFolderMembers_Request keep;
  keep.set_folder_id(folder.id());
  keep.add_add_user_ids_keep_folder_type(UserId(3));
  ASSERT_TRUE(Update(keep));
  EXPECT_EQ(Stored<Folder>(folder.id()).folder_type(), FolderEnum::PRIVATE);
  EXPECT_EQ(Stored<Folder>(folder.id()).parent_id(), parent.id());
  // Discards what the first request recorded, so that the counts below cover the second request
  // alone.
  TakeMetrics();

  proto::handlers::UpdateFolderMembers_Request request;
  request.set_folder_id(folder.id());
  request.add_add_user_ids(UserId(2));
  ASSERT_TRUE(Update(request));
  const Folder shared = Stored<Folder>(folder.id());
  EXPECT_EQ(shared.folder_type(), FolderEnum::SHARED);
  EXPECT_FALSE(shared.has_parent_id());
  // ElementsAre fails on an extra field as well as on a missing one, so exactly these two may be
  // marked, in this order.
  EXPECT_THAT(shared.dirty(), ElementsAre(7, 10));
  FolderMember member;
  // The request names only user 2. The signed-in user had no stored membership either, so the
  // handler has to add one for them when the folder becomes shared.
  EXPECT_TRUE(FindFolderMember(folder.id(), USER_ID_, &member));
  EXPECT_TRUE(FindFolderMember(folder.id(), UserId(2), &member));
  const auto metrics = TakeMetrics();
  // Two additions are the signed-in user and user 2; user 3 came with the earlier request.
  EXPECT_EQ(metrics.count("add_folder_member"), 2u);
  // The recipient list ends in a comma here, unlike the one recorded for removals.
  EXPECT_THAT(metrics.find("add_folder_member_multi")->second,
              ElementsAre(Pair("folder_id", folder.id()),
                          Pair("recipient_ids", std::string(USER_ID_) + "," + UserId(2) + ",")));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderMembersTest, RemovedMembersAndInvitationsStayAsRemoved) {
  const Folder folder = MakeFolder(FolderId(10), FolderEnum::SHARED);
  ASSERT_TRUE(Write(folder));
  const FolderMember a = StoreMember(1, folder.id(), UserId(2));
  const FolderMember b = StoreMember(2, folder.id(), UserId(3));
  InvitedFolderMember invitation;
  invitation.set_id(ServerId(proto::id::INVITED_FOLDER_MEMBER, 1));
  invitation.set_folder_id(folder.id());
  ASSERT_TRUE(Write(invitation));

  proto::handlers::UpdateFolderMembers_Request request;
  request.set_folder_id(folder.id());
  // User 4 has no membership and the second invitation below is not stored. The request must still
  // succeed and act on the rest.
  for (const std::string& id : {UserId(2), UserId(3), UserId(4)}) request.add_remove_user_ids(id);
  request.add_remove_invited_member_ids(invitation.id());
  request.add_remove_invited_member_ids(ServerId(proto::id::INVITED_FOLDER_MEMBER, 2));
  ASSERT_TRUE(Update(request));
  // Removal keeps the record and changes its level, so the edit can still be sent as a dirty
  // field.
  for (const FolderMember& member : {a, b}) {
    EXPECT_EQ(Stored<FolderMember>(member.id()).level(), proto::folders::FolderMemberEnum::REMOVED);
    EXPECT_THAT(Stored<FolderMember>(member.id()).dirty(), ElementsAre(8));
  }
  EXPECT_THAT(Stored<InvitedFolderMember>(invitation.id()).dirty(), ElementsAre(9));
  // The signed-in user is not among those removed, so the folder stays open to them.
  EXPECT_FALSE(Stored<Folder>(folder.id()).inaccessible());
  const auto metrics = TakeMetrics();
  EXPECT_EQ(metrics.count("remove_folder_member"), 2u);
  // User 4 was asked for but had nothing to remove, so neither the count nor this list includes
  // them.
  EXPECT_THAT(metrics.find("remove_folder_member_multi")->second,
              ElementsAre(Pair("folder_id", folder.id()),
                          Pair("recipient_ids", UserId(2) + "," + UserId(3))));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(FolderMembersTest, UserWhoLeavesKeepsWhatTheCompanyOrAParentGives) {
  // Root belongs to a workgroup; Child inherits Root's members.
  Folder root = MakeFolder(FolderId(10), FolderEnum::SHARED);
  root.set_workgroup_id(ServerId(proto::id::WORKGROUP, 1));
  const Folder child = MakeFolder(FolderId(11), FolderEnum::SHARED, root.id());
  const Folder alone = MakeFolder(FolderId(12), FolderEnum::SHARED);
  Workgroup workgroup;
  workgroup.set_id(root.workgroup_id());
  workgroup.set_company_id(company_id_);
  ASSERT_TRUE(Write({&root, &child, &alone, &workgroup}));
  // This membership is never removed. It is what still gives the user Child after their own
  // membership there is gone.
  StoreMember(1, root.id(), USER_ID_);

  const struct {
    const char* name;
    std::string folder_id;
    bool open_workgroup;
    bool inaccessible;
    bool permits;
  } cases[] = {
      {"nothing else", alone.id(), false, true, false},
      {"still a member through the parent", child.id(), false, false, false},
      {"open to the company", child.id(), true, false, true},
  };
  // The first case takes 11, which keeps these memberships clear of number 1 above.
  int number = 10;
  for (const auto& c : cases) {
    // The opened workgroup stays in the store for later cases, so the case that needs it closed
    // has to come before this one.
    if (c.open_workgroup) {
      workgroup.mutable_company_privacy_settings()->set_privacy_type(
          proto::teams::WorkgroupEnum::OPEN);
      workgroup.mutable_company_privacy_settings()->set_company_mode(
          proto::teams::WorkgroupEnum::EDIT);
      ASSERT_TRUE(Write(workgroup));
    }
    // Each case starts with a direct membership for the request to take away; Child is used twice
    // and gets a new one each time.
    StoreMember(++number, c.folder_id, USER_ID_);
    proto::handlers::UpdateFolderMembers_Request request;
    request.set_folder_id(c.folder_id);
    request.add_remove_user_ids(USER_ID_);
    ASSERT_TRUE(Update(request)) << c.name;
    const Folder folder = Stored<Folder>(c.folder_id);
    EXPECT_EQ(folder.inaccessible(), c.inaccessible) << c.name;
    EXPECT_EQ(folder.has_permits(), c.permits) << c.name;
    // Child gets its permits from the workgroup of its parent, Root. Their source is the company,
    // although the user is still a member of Root as well.
    if (c.permits) {
      EXPECT_THAT(folder.permits().permits(), ElementsAre(6, 1, 2, 4, 3, 5)) << c.name;
      EXPECT_EQ(folder.permits().source(), proto::access::COMPANY) << c.name;
      EXPECT_THAT(folder.dirty(), ElementsAre(Folder::kPermitsFieldNumber)) << c.name;
    }
  }
  EXPECT_TRUE(test::IsConsistent(db_));
}

}  // namespace
}  // namespace syncer
