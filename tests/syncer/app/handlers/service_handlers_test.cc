// Every handler that calls the service, one exchange per row: answered, failed and refused.

#include <gtest/gtest.h>

#include "tests/syncer/app/handlers/service_fixture.h"

namespace syncer {
namespace {

constexpr Source_Type PARTIAL = Source::PARTIAL;

const ServiceCase CASES_[] = {
    // ---- Folders ----
    {.name = "move folder",
     .handler = proto::handlers::MOVE_FOLDER,
     .request = R"(folder_id: "abcAF000010" new_parent_id: "abcAF000011")",
     .endpoint = "move-folder",
     .sent = R"(proto.api.MoveFolderRequest {
       folder_id: "abcAF000010" new_parent_id: "abcAF000011" current_folder_id: "" action: ""
     })",
     .answer = "",
     .applied = {PARTIAL}},
    // The service has moved it: the next update brings what the store could not take.
    {.name = "move folder, answer not applied",
     .handler = proto::handlers::MOVE_FOLDER,
     .request = R"(folder_id: "abcAF000010")",
     .endpoint = "move-folder",
     .sent = R"(proto.api.MoveFolderRequest {
       folder_id: "abcAF000010" new_parent_id: "" current_folder_id: "" action: ""
     })",
     .answer = "",
     .applies = false,
     .applied = {PARTIAL}},
    {.name = "move folder refused",
     .handler = proto::handlers::MOVE_FOLDER,
     .request = R"(folder_id: "abcAF000010")",
     .endpoint = "move-folder",
     .sent = R"(proto.api.MoveFolderRequest {
       folder_id: "abcAF000010" new_parent_id: "" current_folder_id: "" action: ""
     })",
     .answer = "error {}",
     .result = false},
    {.name = "move folder failed",
     .handler = proto::handlers::MOVE_FOLDER,
     .request = R"(folder_id: "abcAF000010")",
     .endpoint = "move-folder",
     .sent = R"(proto.api.MoveFolderRequest {
       folder_id: "abcAF000010" new_parent_id: "" current_folder_id: "" action: ""
     })",
     .status = 500,
     .result = false},

    // ---- Invites, site accounts and access requests ----

    // ---- Feedback and the editor's metrics ----

    // ---- Contacts ----

    // ---- Checksums, downloads and loads of objects ----

    // ---- Full-text search and hovercards ----

    // ---- Document versions and formula imports ----

    // ---- Recovering, wiping out and joining threads and folders ----

    // ---- Profiles, invitations and address books ----

    // ---- Store state, the inbox and log messages ----

    // ---- Element frames and resources ----

    // ---- Records and their subscriptions ----

    // ---- Workgroups and user data ----

    // ---- Tasks, spreadsheet links and insights ----

    // ---- Visits, sharing checks, meetings and tags ----
};

class ServiceHandlerCases : public ServiceHandlersTest,
                            public testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceHandlerCases, ExchangeWithTheService) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, ServiceHandlerCases, testing::ValuesIn(CASES_),
                         [](const testing::TestParamInfo<ServiceCase>& info) {
                           std::string name;
                           for (const char c : std::string_view(info.param.name)) {
                             if (std::isalnum(static_cast<unsigned char>(c)))
                               name += c;
                             else if (!name.empty() && name.back() != '_')
                               name += '_';
                           }
                           return name;
                         });

// Each handler of the table, given its request, fails at once without an application.
TEST_F(ServiceHandlersTest, WithoutAnApplicationAServiceHandlerFails) {
  for (const ServiceCase& c : CASES_) {
    if (c.endpoint.empty()) continue;
    const auto request = test::ParseText(HandlerMessages(c.handler) + "Request", c.request);
    ASSERT_NE(request, nullptr);
    std::string serialized;
    Changes changes(Changes::LOCAL);
    EXPECT_FALSE(handlers_->Call(c.handler, request->SerializePartialAsString(), &serialized,
                                 &changes, /*pblite=*/false))
        << c.name;
  }
}

}  // namespace
}  // namespace syncer
