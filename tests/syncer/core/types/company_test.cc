/*
 * Checks how company members and invitations move between the lists of their company, and how a
 * membership changes lists of other kinds. Most tests write an object twice into a fresh store, so
 * the second write has to clear what the first one left, and then read the stored list back.
 * ReportedLists is checked apart from that, because a list must be reported even when the object
 * is no longer in it. The last test follows one membership from its arrival through its removal to
 * a rebuild of the local indexes from the store.
 */
#include "syncer/core/types/company.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Id;
using fixture::IdIf;
using fixture::KindStore;
using fixture::Object;
using fixture::ReportedLists;
using testing::ElementsAre;

const std::string COMPANY_ = Id(proto::id::COMPANY, 1);
const std::string COMPANY_FIELD_ = "company_id: '" + COMPANY_ + "' ";

// The two lists exclude each other, and a level of REMOVED or a deletion overrides both. For
// example, "disabled: true" alone puts the member in the disabled list, but with "level: REMOVED"
// added both lists come out empty.
TEST(CompanyTypeTest, MemberIsInTheActiveOrTheDisabledListOrNeither) {
  const struct {
    const char* fields;
    bool active, disabled;
  } cases[] = {
      {"level: MEMBER", true, false},   {"level: ADMINISTRATOR", true, false},
      {"disabled: true", false, true},  {"disabled: true level: REMOVED", false, false},
      {"level: REMOVED", false, false}, {"disabled: true deleted: true", false, false},
  };
  const std::string member = Id(proto::id::COMPANY_MEMBER, 1);
  for (const auto& c : cases) {
    KindStore store;
    // Over an active copy, and over a disabled one, so that either list's entry must go.
    for (const char* before : {"", "disabled: true"}) {
      store.Write(
          Object<syncer::CompanyMember>(proto::id::COMPANY_MEMBER, 1, COMPANY_FIELD_ + before));
      store.Write(
          Object<syncer::CompanyMember>(proto::id::COMPANY_MEMBER, 1, COMPANY_FIELD_ + c.fields));
      EXPECT_EQ(store.List("CompanyMember/" + COMPANY_), IdIf(c.active, member))
          << c.fields << " over " << before;
      EXPECT_EQ(store.List("CompanyMember/disabled/" + COMPANY_), IdIf(c.disabled, member))
          << c.fields << " over " << before;
    }
  }
  // A removed member is in neither list, yet both are reported, since the object alone doesn't
  // tell which of them held its earlier copy.
  EXPECT_THAT(ReportedLists(CompanyMember(),
                            Object<syncer::CompanyMember>(proto::id::COMPANY_MEMBER, 1,
                                                          COMPANY_FIELD_ + "level: REMOVED")),
              ElementsAre("CompanyMember/" + COMPANY_, "CompanyMember/disabled/" + COMPANY_));
}

TEST(CompanyTypeTest, OnlyPendingInvitationsAreListed) {
  const struct {
    const char* fields;
    bool listed;
  } cases[] = {
      {"level: PENDING", true},
      {"level: JOINED", false},
      {"level: REMOVED", false},
      {"deleted: true", false},
  };
  const std::string invitation = Id(proto::id::INVITED_COMPANY_MEMBER, 1);
  for (const auto& c : cases) {
    KindStore store;
    // The first copy has only its company set. The second replaces it under the same id, so an
    // entry that the first one left must not outlive a change to JOINED, REMOVED or deleted.
    store.Write(
        Object<syncer::InvitedCompanyMember>(proto::id::INVITED_COMPANY_MEMBER, 1, COMPANY_FIELD_));
    store.Write(Object<syncer::InvitedCompanyMember>(proto::id::INVITED_COMPANY_MEMBER, 1,
                                                     COMPANY_FIELD_ + c.fields));
    EXPECT_EQ(store.List("InvitedCompanyMember/" + COMPANY_), IdIf(c.listed, invitation))
        << c.fields;
  }
  // A JOINED invitation is no longer listed, but its company's list is still reported as touched.
  EXPECT_THAT(ReportedLists(InvitedCompanyMember(), Object<syncer::InvitedCompanyMember>(
                                                        proto::id::INVITED_COMPANY_MEMBER, 1,
                                                        COMPANY_FIELD_ + "level: JOINED")),
              ElementsAre("InvitedCompanyMember/" + COMPANY_));
}

// The contact is written once and never again. Its entry in Contact/site comes and goes only
// through the writes of the member record, which links the colleague's user id to the company.
TEST(CompanyTypeTest, MembershipDecidesTheOwnCompanysContacts) {
  KindStore store;
  const std::string colleague = Id(proto::id::USER, 1);
  store.Write(Object<syncer::User>(proto::id::USER, 0, "company_data { id: '" + COMPANY_ + "' }"));
  store.Write(Object<syncer::Contact>(proto::id::CONTACT, 1, "user_id: '" + colleague + "'"));
  // Knowing the person as a contact isn't enough: without a member record the list stays empty.
  EXPECT_THAT(store.Held("Contact/site"), testing::IsEmpty());

  const std::string member = COMPANY_FIELD_ + "user_id: '" + colleague + "' ";
  Changes changes =
      store.Write(Object<syncer::CompanyMember>(proto::id::COMPANY_MEMBER, 1, member));
  EXPECT_TRUE(store.indexes().IsCompanyMember(colleague, COMPANY_));
  EXPECT_TRUE(fixture::Reports(changes, "Contact/site"));
  EXPECT_THAT(store.Held("Contact/site"), ElementsAre(Id(proto::id::CONTACT, 1)));
  EXPECT_EQ(store.indexes().autocomplete().GetCompanyMemberIdForUserId(colleague),
            Id(proto::id::COMPANY_MEMBER, 1));

  // The same member id is written again with a level of REMOVED, which must undo both the
  // membership and the contact's place in the list.
  store.Write(
      Object<syncer::CompanyMember>(proto::id::COMPANY_MEMBER, 1, member + "level: REMOVED"));
  EXPECT_FALSE(store.indexes().IsCompanyMember(colleague, COMPANY_));
  EXPECT_THAT(store.Held("Contact/site"), testing::IsEmpty());

  // At start-up the memberships come from every stored member, and the lists follow.
  store.Write(Object<syncer::CompanyMember>(proto::id::COMPANY_MEMBER, 2, member));
  // The store now holds two member records for the colleague, the removed first one and the
  // current second one, and the removed one must not cancel the other. The payload is empty, so
  // what the fresh indexes know has to come from the storage.
  LocalIndexes fresh(fixture::SELF_);
  CompanyMember().InitializeLocalIndexesFromPayload(&store.storage(), &fresh, Payload());
  EXPECT_TRUE(fresh.IsCompanyMember(colleague, COMPANY_));
  fixture::Ids site;
  EXPECT_TRUE(fresh.GetIndex("Contact/site", &site));
  EXPECT_THAT(site, ElementsAre(Id(proto::id::CONTACT, 1)));
}

}  // namespace
}  // namespace syncer::types
