/*
 * Checks the builders of new folder entries, members and invited members: what they fill in from a
 * few arguments, and which fields they leave absent. The objects are examined as the builder
 * returns them, with no database involved. Presence is tested apart from value, because a protobuf
 * field that was not set reads as its default. The tests are independent of each other and share
 * just the id constants.
 */
#include "syncer/app/handlers/object_builders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "syncer/core/base/id.h"
#include "tests/support/manual_clock.h"

namespace syncer {
namespace {

using testing::ElementsAre;

constexpr char FOLDER_ID[] = "abcAO000001";
constexpr char THREAD_ID[] = "abcAA000001";
constexpr char SUBFOLDER_ID[] = "abcAO000002";
constexpr char CONTACT_ID[] = "abcAJ000001";

TEST(ObjectBuildersTest, FolderObjectTakesTheKindOfItsObject) {
  // The table below relies on the kinds of these constants, so a wrong one stops the test here and
  // not as a confusing mismatch in the loop.
  ASSERT_EQ(ID::Type(FOLDER_ID), proto::id::FOLDER);
  ASSERT_EQ(ID::Type(CONTACT_ID), proto::id::CONTACT);
  // The same access level is passed for all three kinds, but only the entry of a thread keeps it;
  // has_access_level says where to expect it.
  const struct {
    const char* object_id;
    proto::folders::FolderObjectEnum::Type object_type;
    bool has_access_level;
  } cases[] = {
      {THREAD_ID, proto::folders::FolderObjectEnum::THREAD, true},
      {SUBFOLDER_ID, proto::folders::FolderObjectEnum::FOLDER, false},
      {CONTACT_ID, proto::folders::FolderObjectEnum::CONTACT, false},
  };
  for (const auto& c : cases) {
    const auto entry =
        CreateFolderObject(FOLDER_ID, c.object_id, proto::access::ThreadAccess::VIEW);
    ASSERT_TRUE(entry) << c.object_id;
    EXPECT_EQ(ID::Type(entry->id()), proto::id::FOLDER_OBJECT);
    EXPECT_TRUE(ID::IsTempId(entry->id()));
    EXPECT_THAT(entry->dirty(), ElementsAre(1));
    EXPECT_EQ(entry->folder_id(), FOLDER_ID);
    EXPECT_EQ(entry->root_id(), FOLDER_ID);
    EXPECT_EQ(entry->object_id(), c.object_id);
    // Present also where it is the default.
    EXPECT_TRUE(entry->has_object_type());
    EXPECT_EQ(entry->object_type(), c.object_type);
    EXPECT_EQ(entry->has_thread_access_level(), c.has_access_level) << c.object_id;
    // Read just where it was set: an absent level would answer its default, which tells nothing
    // about the builder.
    if (c.has_access_level) {
      EXPECT_EQ(entry->thread_access_level(), proto::access::ThreadAccess::VIEW);
    }
    // The builder is not given the folder's other entries, so it cannot choose a place among them
    // and leaves the position absent.
    EXPECT_FALSE(entry->has_position());
  }
}

TEST(ObjectBuildersTest, FolderObjectRefusesOtherKinds) {
  // Any id outside the accepted kinds, the empty one included, gives null and not an entry without
  // a type, so a caller has to check the result before using it.
  for (const char* id : {"", "abcAD000001", "temp:C:abc", "no such id"}) {
    EXPECT_EQ(CreateFolderObject(FOLDER_ID, id, proto::access::ThreadAccess::OWN), nullptr) << id;
  }
}

TEST(ObjectBuildersTest, InviteesAreReachedByPhoneBeforeEmail) {
  proto::users::AddressBookContact both;
  both.add_emails("ann@example.com");
  both.add_emails("ann@work.example.com");
  both.add_phone_numbers("+15550100");
  both.set_name("Ann");
  both.set_suppress_invite_notification(true);
  both.set_id("ann@example.com");
  both.set_thread_id(THREAD_ID);

  const auto invited = CreateInvitedFolderMember(FOLDER_ID, both);
  // The phone wins although the contact also has emails; of the two emails, the first one added is
  // taken.
  EXPECT_EQ(invited->contact_info(), "+15550100");
  EXPECT_EQ(invited->email(), "ann@example.com");
  EXPECT_EQ(invited->phone(), "+15550100");
  EXPECT_EQ(invited->name(), "Ann");
  EXPECT_TRUE(invited->suppress_notification());
  EXPECT_FALSE(invited->has_level());

  proto::users::AddressBookContact email_only;
  email_only.add_emails("bo@example.com");
  // Without a phone, contact_info falls back on the email. The missing phone, name and flag stay
  // absent and are not copied as empty or false.
  const auto company_invited = CreateInvitedCompanyMember("abcAc000001", email_only);
  EXPECT_EQ(company_invited->contact_info(), "bo@example.com");
  EXPECT_FALSE(company_invited->has_phone());
  EXPECT_FALSE(company_invited->has_name());
  EXPECT_FALSE(company_invited->has_suppress_notification());
}

TEST(ObjectBuildersTest, EmptyContactGivesOnlyTheCommonFields) {
  const proto::users::AddressBookContact empty;
  InvitedThreadMember expected;
  const auto invited =
      CreateInvitedThreadMember(THREAD_ID, empty, proto::access::ThreadAccess::OWN);
  // The id is generated, so it is taken over from the result. Comparing the serialized bytes then
  // catches any further field that the builder sets, and the partial form does without the check
  // for required fields.
  expected.set_id(invited->id());
  expected.add_dirty(1);
  expected.set_thread_id(THREAD_ID);
  expected.set_root_id(THREAD_ID);
  expected.set_thread_access_level(proto::access::ThreadAccess::OWN);
  EXPECT_EQ(invited->SerializePartialAsString(), expected.SerializePartialAsString());
  EXPECT_EQ(ID::Type(invited->id()), proto::id::INVITED_THREAD_MEMBER);

  const auto company_invited = CreateInvitedCompanyMember("abcAc000001");
  EXPECT_EQ(ID::Type(company_invited->id()), proto::id::INVITED_COMPANY_MEMBER);
  EXPECT_EQ(company_invited->company_id(), "abcAc000001");
  EXPECT_FALSE(company_invited->has_user_id());
  EXPECT_EQ(CreateInvitedCompanyMember("abcAc000001", "abcAE000009")->user_id(), "abcAE000009");
}

TEST(ObjectBuildersTest, MembersStartAtTheirLowestLevel) {
  // No builder receives the clock, yet the times below are its START_USEC_: it has to be alive
  // while they run, and it is not advanced.
  const test::ManualClock clock;
  const auto thread_member =
      CreateThreadMember(THREAD_ID, "abcAE000009", proto::access::ThreadAccess::COMMENT);
  EXPECT_EQ(ID::Type(thread_member->id()), proto::id::THREAD_MEMBER);
  EXPECT_EQ(thread_member->thread_id(), THREAD_ID);
  EXPECT_EQ(thread_member->root_id(), THREAD_ID);
  EXPECT_EQ(thread_member->user_id(), "abcAE000009");
  EXPECT_EQ(thread_member->added_usec(), test::ManualClock::START_USEC_);
  // Presence is checked besides the value, so that the level has to be written out even if it
  // equals the default of the field.
  EXPECT_TRUE(thread_member->has_level());
  EXPECT_EQ(thread_member->level(), proto::threads::ThreadMemberEnum::RECIPIENT);
  EXPECT_EQ(thread_member->thread_access_level(), proto::access::ThreadAccess::COMMENT);
  EXPECT_EQ(thread_member->seen_message_sequence(), -1);

  const auto folder_member = CreateFolderMember(FOLDER_ID, "abcAE000009");
  EXPECT_EQ(ID::Type(folder_member->id()), proto::id::FOLDER_MEMBER);
  EXPECT_EQ(folder_member->root_id(), FOLDER_ID);
  EXPECT_EQ(folder_member->created_usec(), test::ManualClock::START_USEC_);
  EXPECT_TRUE(folder_member->has_level());

  const auto workgroup_member = CreateWorkgroupMember("abcAR000001", "abcAE000009");
  EXPECT_EQ(ID::Type(workgroup_member->id()), proto::id::WORKGROUP_MEMBER);
  EXPECT_EQ(workgroup_member->workgroup_id(), "abcAR000001");
  EXPECT_EQ(workgroup_member->root_id(), "abcAR000001");
  EXPECT_THAT(workgroup_member->dirty(), ElementsAre(1));
  EXPECT_TRUE(workgroup_member->has_level());
}

}  // namespace
}  // namespace syncer
