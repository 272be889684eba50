#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/syncer/app/handlers/service_fixture.h"

namespace syncer {
namespace {

std::string Id(proto::id::Type kind, int number) { return ServerId(kind, number); }
std::string UserId(int number) { return Id(proto::id::USER, number); }

// Each user is known in another way; the first way that gives a text answers.
TEST_F(ServiceHandlersTest, HovercardSaysWhatIsFirstKnownOfAPerson) {
  Company acme;
  acme.set_id(Id(proto::id::COMPANY, 1));
  acme.set_name("Acme");
  Workgroup domain_group;
  domain_group.set_id(Id(proto::id::WORKGROUP, 1));
  domain_group.set_name("Design");
  domain_group.set_domain("design.example.com");
  Workgroup plain_group;
  plain_group.set_id(Id(proto::id::WORKGROUP, 2));
  plain_group.set_name("Friends");
  ASSERT_TRUE(Write({&acme, &domain_group, &plain_group}));

  // By user number: an address as a colleague, or which company to look for.
  const struct {
    int user;
    std::optional<std::string> email;
    std::string company_id;
  } colleagues[] = {
      {2, "ann@acme.example.com", acme.id()},       {3, std::nullopt, acme.id()},
      {4, std::nullopt, Id(proto::id::COMPANY, 9)},  // Not stored.
      {5, std::nullopt, Id(proto::id::COMPANY, 9)}, {6, std::nullopt, Id(proto::id::COMPANY, 9)},
  };
  for (const auto& c : colleagues) {
    CompanyMember member;
    member.set_id(Id(proto::id::COMPANY_MEMBER, c.user));
    member.set_company_id(c.company_id);
    member.set_user_id(UserId(c.user));
    if (c.email) member.set_email_address(*c.email);
    ASSERT_TRUE(Write(member));
  }
  const struct {
    int user;
    std::optional<std::string> email;
    std::string workgroup_id;
  } workgroup_members[] = {
      {2, "ann@design.example.com", domain_group.id()},
      {4, std::nullopt, domain_group.id()},
      {6, "", domain_group.id()},
      {7, "gus@example.com", plain_group.id()},
      {8, "hal@example.com", plain_group.id()},
  };
  for (const auto& c : workgroup_members) {
    WorkgroupMember member;
    member.set_id(Id(proto::id::WORKGROUP_MEMBER, c.user));
    member.set_workgroup_id(c.workgroup_id);
    member.set_user_id(UserId(c.user));
    if (c.email) member.set_email_address(*c.email);
    ASSERT_TRUE(Write(member));
  }
  for (const int number : {5, 8}) {
    User user;
    user.set_id(UserId(number));
    user.set_company_id(acme.id());
    ASSERT_TRUE(Write(user));
  }

  const struct {
    int user;
    std::optional<std::string> subtitle;
  } cases[] = {
      {2, "ann@acme.example.com"},  // The company's address, though the workgroup has one too.
      {3, "Acme"},
      {4, "Design"},      // The member's company is not stored: the workgroup of a domain answers.
      {5, "Acme"},        // Neither a company nor a workgroup: the user's own company answers.
      {6, ""},            // An address that is there, though empty.
      {7, std::nullopt},  // A workgroup without a domain says nothing.
      {8, "Acme"},
      {9, std::nullopt},
  };
  for (const auto& c : cases) {
    proto::handlers::GetHovercardInfo_Request request;
    request.set_user_id(UserId(c.user));
    Changes changes(Changes::LOCAL);
    const auto response = Call<proto::handlers::GetHovercardInfo_Response>(
        proto::handlers::GET_HOVERCARD_INFO, request, &changes);
    ASSERT_EQ(response.has_value(), c.subtitle.has_value()) << c.user;
    if (response) {
      EXPECT_TRUE(response->has_subtitle()) << c.user;
      EXPECT_EQ(response->subtitle(), *c.subtitle) << c.user;
    }
    EXPECT_TRUE(changes.empty()) << c.user;
  }
  EXPECT_TRUE(context_.api_.calls().empty());
}

}  // namespace
}  // namespace syncer
