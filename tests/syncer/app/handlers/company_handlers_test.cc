/*
 * Checks how the handlers for UPDATE_COMPANY_MEMBERS and UPDATE_COMPANY turn a request into edits
 * of stored objects. The fixture stores one company with two members and two invitations; a test
 * sends requests through Call, then loads the objects again and compares their fields and dirty
 * lists, and for members the metrics. The dirty lists are matched exactly, in order, so an extra
 * or missing mark fails a test. Ids that are not stored have different effects: a missing company
 * fails the request, while a missing member or Slack team is passed over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using proto::handlers::UpdateCompany_Request;
using proto::handlers::UpdateCompanyMembers_Request;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

class CompanyHandlersTest : public HandlersTest {
 protected:
  CompanyHandlersTest() {
    company_.set_id(ServerId(proto::id::COMPANY, 1));
    company_.set_name("Acme");
    // The widths rise while the heights do not, so the logo test can tell which of them decides
    // the place of a new image.
    for (const auto& [width, height] : {std::pair{100, 100}, {200, 50}, {400, 400}}) {
      proto::files::Image* image = company_.mutable_logo()->add_images();
      image->set_width(width);
      image->set_height(height);
      image->set_url("old");
    }
    Company::SlackTeam* team = company_.add_slack_teams();
    team->set_team_id("T1");
    team->mutable_settings()->set_auto_join(false);
    EXPECT_TRUE(Write(company_));

    // Member 1 belongs to user 2 and member 2 to user 3, so a metric that took the member's number
    // for the user's would fail. Only member 2 starts disabled, which leaves one to disable and
    // one to enable.
    for (int i = 1; i <= 2; ++i) {
      CompanyMember member;
      member.set_id(ServerId(proto::id::COMPANY_MEMBER, i));
      member.set_company_id(company_.id());
      member.set_user_id(ServerId(proto::id::USER, i + 1));
      member.set_disabled(i == 2);
      EXPECT_TRUE(Write(member));
      InvitedCompanyMember invited;
      invited.set_id(ServerId(proto::id::INVITED_COMPANY_MEMBER, i));
      invited.set_company_id(company_.id());
      invited.set_email("someone@example.com");
      EXPECT_TRUE(Write(invited));
    }
    // Drops what the setup may have recorded, so that each test sees the metrics of its own
    // requests.
    TakeMetrics();
  }

  bool UpdateMembers(UpdateCompanyMembers_Request request, Changes* changes) {
    request.set_company_id(company_.id());
    return Call<proto::handlers::UpdateCompanyMembers_Response>(
               proto::handlers::UPDATE_COMPANY_MEMBERS, request, changes)
        .has_value();
  }

  std::optional<Company> Update(UpdateCompany_Request request) {
    // Presence decides, not content: an id that a test sets is kept even when empty, so that it
    // reaches the handler.
    if (!request.has_company_id()) request.set_company_id(company_.id());
    Changes changes(Changes::LOCAL);
    if (!Call<proto::handlers::UpdateCompany_Response>(proto::handlers::UPDATE_COMPANY, request,
                                                       &changes)) {
      return {};
    }
    return Load<Company>(company_.id());
  }

  template <typename T>
  T Stored(proto::id::Type kind, int number) {
    // An object that is not stored comes back as an empty one, so a missing object fails the
    // checks on its fields instead of crashing.
    return Load<T>(ServerId(kind, number)).value_or(T());
  }

  // The new invitations: those with temporary ids among the company's.
  std::vector<InvitedCompanyMember> NewInvitations() {
    std::vector<InvitedCompanyMember> invitations;
    // The index gives the ids of the company's invitations, old and new; the two from the setup
    // have service ids and are filtered out.
    for (const std::string& id : ReadIndex("InvitedCompanyMember/" + company_.id())) {
      if (ID::IsTempId(id)) invitations.push_back(*Load<InvitedCompanyMember>(id));
    }
    return invitations;
  }

  // The company as first stored. Updates do not change this copy, so a test can write it again to
  // start over.
  Company company_;
};

TEST_F(CompanyHandlersTest, MembersAndInvitationsChangeInOneWrite) {
  UpdateCompanyMembers_Request request;
  request.add_disable_member_ids(ServerId(proto::id::COMPANY_MEMBER, 1));
  // Not stored, and placed before other changes: it must not stop those that follow.
  request.add_disable_member_ids(ServerId(proto::id::COMPANY_MEMBER, 9));
  request.add_enable_member_ids(ServerId(proto::id::COMPANY_MEMBER, 2));
  proto::users::AddressBookContact* contact = request.add_invite_contacts();
  contact->set_name("Bea");
  contact->add_emails("bea@example.com");
  contact->add_emails("b@example.com");
  contact->add_phone_numbers("+4420");
  contact->set_suppress_invite_notification(true);
  request.add_invite_user_ids(ServerId(proto::id::USER, 7));
  request.add_remove_invited_member_ids(ServerId(proto::id::INVITED_COMPANY_MEMBER, 1));
  request.add_remind_invited_member_ids(ServerId(proto::id::INVITED_COMPANY_MEMBER, 2));
  request.add_remind_invited_member_ids(ServerId(proto::id::INVITED_COMPANY_MEMBER, 9));
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(UpdateMembers(request, &changes));

  const auto disabled = Stored<CompanyMember>(proto::id::COMPANY_MEMBER, 1);
  EXPECT_TRUE(disabled.disabled());
  EXPECT_THAT(disabled.dirty(), ElementsAre(11));
  const auto enabled = Stored<CompanyMember>(proto::id::COMPANY_MEMBER, 2);
  EXPECT_FALSE(enabled.disabled());
  EXPECT_THAT(enabled.dirty(), ElementsAre(11));
  // A member that is not stored leaves no trace.
  EXPECT_THAT(TakeMetrics(),
              ElementsAre(Pair("disable_company_member",
                               ElementsAre(Pair("company_id", company_.id()),
                                           Pair("user_id", ServerId(proto::id::USER, 2)))),
                          Pair("enable_company_member",
                               ElementsAre(Pair("company_id", company_.id()),
                                           Pair("user_id", ServerId(proto::id::USER, 3))))));

  // Removing keeps the stored record and sets its level to REMOVED.
  const auto removed = Stored<InvitedCompanyMember>(proto::id::INVITED_COMPANY_MEMBER, 1);
  EXPECT_EQ(removed.level(), proto::teams::InvitedCompanyMemberEnum::REMOVED);
  EXPECT_THAT(removed.dirty(), ElementsAre(9));
  const auto reminded = Stored<InvitedCompanyMember>(proto::id::INVITED_COMPANY_MEMBER, 2);
  EXPECT_TRUE(reminded.send_reminder());
  EXPECT_THAT(reminded.dirty(), ElementsAre(13));

  const std::vector<InvitedCompanyMember> invitations = NewInvitations();
  ASSERT_EQ(invitations.size(), 2u);
  // The order of the two is not relied on: if invitations[0] has a user id, the contact's is
  // invitations[1], and the other way round.
  const InvitedCompanyMember& by_contact = invitations[invitations[0].has_user_id() ? 1 : 0];
  const InvitedCompanyMember& by_user = invitations[invitations[0].has_user_id() ? 0 : 1];
  for (const InvitedCompanyMember* invited : {&by_contact, &by_user}) {
    EXPECT_EQ(ID::Type(invited->id()), proto::id::INVITED_COMPANY_MEMBER);
    EXPECT_EQ(invited->company_id(), company_.id());
    EXPECT_EQ(invited->root_id(), company_.id());
    // A new invitation carries one mark, not one for each field set.
    EXPECT_THAT(invited->dirty(), ElementsAre(1));
  }
  // The phone number wins over the address as where the invitation goes.
  EXPECT_EQ(by_contact.name(), "Bea");
  EXPECT_EQ(by_contact.email(), "bea@example.com");
  EXPECT_EQ(by_contact.phone(), "+4420");
  EXPECT_EQ(by_contact.contact_info(), "+4420");
  EXPECT_TRUE(by_contact.suppress_notification());
  EXPECT_EQ(by_user.user_id(), ServerId(proto::id::USER, 7));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(CompanyHandlersTest, MembersOfACompanyNotStoredAreLeftAlone) {
  UpdateCompanyMembers_Request request;
  request.add_disable_member_ids(ServerId(proto::id::COMPANY_MEMBER, 1));
  Changes changes(Changes::LOCAL);
  // A company id that is not stored, and an id of the wrong kind.
  for (const std::string& id : {ServerId(proto::id::COMPANY, 2), ServerId(proto::id::USER, 1)}) {
    request.set_company_id(id);
    EXPECT_FALSE(Call<proto::handlers::UpdateCompanyMembers_Response>(
        proto::handlers::UPDATE_COMPANY_MEMBERS, request, &changes))
        << id;
  }
  // Member 1 is stored, but without its company in the request nothing may change.
  EXPECT_FALSE(Stored<CompanyMember>(proto::id::COMPANY_MEMBER, 1).disabled());
  EXPECT_THAT(TakeMetrics(), IsEmpty());

  // Empty lists: a write of nothing.
  EXPECT_TRUE(UpdateMembers(UpdateCompanyMembers_Request(), &changes));
  // The same `changes` went through the two refused calls, so this shows that they added nothing
  // either.
  EXPECT_TRUE(changes.empty());
}

TEST_F(CompanyHandlersTest, ALogoImageTakesItsPlaceBySize) {
  using Size = std::pair<int, int>;
  // The new image goes before the first one that is at least as wide, or replaces one of the same
  // width and height. So 200 x 80 lands after the 100 and before 200 x 50, while 500 x 1 goes last
  // although it is the lowest.
  const struct {
    const char* name;
    bool stored_logo;
    Size image;
    // The urls tell the new image, "new", from the old ones.
    std::vector<std::pair<Size, std::string>> logo;
  } cases[] = {
      {"before the old one as wide",
       true,
       {200, 80},
       {{{100, 100}, "old"}, {{200, 80}, "new"}, {{200, 50}, "old"}, {{400, 400}, "old"}}},
      {"in place of the same size",
       true,
       {200, 50},
       {{{100, 100}, "old"}, {{200, 50}, "new"}, {{400, 400}, "old"}}},
      {"at the end when the widest",
       true,
       {500, 1},
       {{{100, 100}, "old"}, {{200, 50}, "old"}, {{400, 400}, "old"}, {{500, 1}, "new"}}},
      {"into no logo", false, {300, 300}, {{{300, 300}, "new"}}},
  };
  for (const auto& c : cases) {
    Company company = company_;
    if (!c.stored_logo) company.clear_logo();
    // Puts the original logo back, over the result of the case before.
    ASSERT_TRUE(Write(company));
    UpdateCompany_Request request;
    request.mutable_logo_image()->set_width(c.image.first);
    request.mutable_logo_image()->set_height(c.image.second);
    request.mutable_logo_image()->set_url("new");
    const std::optional<Company> stored = Update(request);
    ASSERT_TRUE(stored) << c.name;
    std::vector<std::pair<Size, std::string>> logo;
    for (const auto& image : stored->logo().images()) {
      logo.push_back({{image.width(), image.height()}, image.url()});
    }
    EXPECT_EQ(logo, c.logo) << c.name;
    EXPECT_THAT(stored->dirty(), ElementsAre(25)) << c.name;
  }
}

TEST_F(CompanyHandlersTest, SettingsAreCopiedAndMarked) {
  UpdateCompany_Request request;
  request.mutable_logo()->add_images()->set_url("whole");
  // With a whole logo in the request the single image is not used.
  request.mutable_logo_image()->set_url("ignored");
  request.set_name("Acme Ltd");
  request.set_subdomain("acme");
  request.set_domain_setting(static_cast<proto::teams::CompanyDomainEnum::Setting>(1));
  // The team id only picks the stored team; of the rest the settings alone are copied, so the name
  // is ignored.
  request.mutable_company_slack_team()->set_team_id("T1");
  request.mutable_company_slack_team()->set_team_name("ignored");
  request.mutable_company_slack_team()->mutable_settings()->set_auto_join(true);
  request.mutable_element_preferences()->set_element_config_id("C");
  request.mutable_element_preferences()->add_prefs()->set_key("k");
  const std::optional<Company> stored = Update(request);
  ASSERT_TRUE(stored);
  // Taken with the tests that change one setting each, 25 is the mark of the logo and 38 that of
  // the Slack team.
  EXPECT_THAT(stored->dirty(), ElementsAre(25, 6, 24, 38, 60));
  ASSERT_EQ(stored->logo().images_size(), 1);
  EXPECT_EQ(stored->logo().images(0).url(), "whole");
  EXPECT_EQ(stored->name(), "Acme Ltd");
  EXPECT_EQ(stored->subdomain(), "acme");
  EXPECT_TRUE(stored->slack_teams(0).settings().auto_join());
  EXPECT_FALSE(stored->slack_teams(0).has_team_name());
  ASSERT_EQ(stored->element_preferences_size(), 1);
  EXPECT_EQ(stored->element_preferences(0).element_config_id(), "C");
  // Preferences are also marked by key, so the record tells which of them changed.
  ASSERT_EQ(stored->dirty_element_preferences_size(), 1);
  EXPECT_THAT(stored->dirty_element_preferences(0).keys(), ElementsAre("k"));
  EXPECT_TRUE(test::IsConsistent(db_));
}

TEST_F(CompanyHandlersTest, ACompanyIsWrittenEvenWhenNothingMatches) {
  UpdateCompany_Request request;
  // No stored team has this id. The request still succeeds, with nothing changed and nothing
  // marked.
  request.mutable_company_slack_team()->set_team_id("T2");
  request.mutable_company_slack_team()->mutable_settings()->set_auto_join(true);
  std::optional<Company> stored = Update(request);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->slack_teams(0).settings().auto_join());
  EXPECT_THAT(stored->dirty(), IsEmpty());

  // A team without settings in the request clears the stored ones.
  request.mutable_company_slack_team()->set_team_id("T1");
  request.mutable_company_slack_team()->clear_settings();
  stored = Update(request);
  ASSERT_TRUE(stored);
  // The settings message stays, but emptied: auto_join is unset, which is not the same as false.
  EXPECT_TRUE(stored->slack_teams(0).has_settings());
  EXPECT_FALSE(stored->slack_teams(0).settings().has_auto_join());
  EXPECT_THAT(stored->dirty(), ElementsAre(38));

  for (const std::string& id : {std::string(), ServerId(proto::id::COMPANY, 2)}) {
    request.set_company_id(id);
    EXPECT_FALSE(Update(request)) << id;
  }
}

}  // namespace
}  // namespace syncer
