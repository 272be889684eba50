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
    // The flag of field 3 is not passed on; the links come with the next update.
    {.name = "refresh record links",
     .handler = proto::handlers::REFRESH_RECORD_LINKS,
     .request = R"(thread_id: "abcAC000001" org_ids: "org1" org_ids: "org2" manual: true)",
     .endpoint = "refresh-record-links",
     .sent = R"(proto.api.RefreshRecordLinksRequest {
       thread_id: "abcAC000001" org_ids: "org1" org_ids: "org2"
     })",
     .answer = R"(payloads { threads { id: "abcAC000001" } })"},
    {.name = "refresh record links refused",
     .handler = proto::handlers::REFRESH_RECORD_LINKS,
     .request = R"(org_ids: "org1")",
     .endpoint = "refresh-record-links",
     .sent = R"(proto.api.RefreshRecordLinksRequest { thread_id: "" org_ids: "org1" })",
     .answer = R"(error { message: "No such organisation" })",
     .result = false},
    {.name = "refresh record links failed",
     .handler = proto::handlers::REFRESH_RECORD_LINKS,
     .request = "",
     .endpoint = "refresh-record-links",
     .sent = R"(proto.api.RefreshRecordLinksRequest { thread_id: "" })",
     .status = 500,
     .result = false},
    // Every kind of parameters goes, and the request type has its default.
    {.name = "get records raw",
     .handler = proto::handlers::GET_ORBISPHERE_RECORDS_RAW,
     .request = R"(org_id: "org1" search_params { query: "acme" limit: 5 })",
     .endpoint = "get-orbisphere-records-raw",
     .sent = R"(proto.api.GetOrbisphereRecordsRawRequest {
       org_id: "org1" request_type: GET_RECORDS get_records_params {} recent_params {}
       search_params { query: "acme" limit: 5 } most_recent_reports_params {}
     })",
     .answer = R"(records { id: "r1" name: "Acme" } records { id: "r2" })",
     .response = R"(records { id: "r1" name: "Acme" } records { id: "r2" })"},
    {.name = "get records raw failed",
     .handler = proto::handlers::GET_ORBISPHERE_RECORDS_RAW,
     .request = R"(request_type: RECENT recent_params { limit: 3 })",
     .endpoint = "get-orbisphere-records-raw",
     .sent = R"(proto.api.GetOrbisphereRecordsRawRequest {
       org_id: "" request_type: RECENT get_records_params {} recent_params { limit: 3 }
       search_params {} most_recent_reports_params {}
     })",
     .status = 500,
     .result = false},
    {.name = "create record subscription",
     .handler = proto::handlers::CREATE_ORBISPHERE_RECORD_SUBSCRIPTION,
     .request = R"(thread_id: "abcAC000001" record_type: "Deal" orbisphere_org_id: "org1"
       record_space { explicit_record_space { record_ids: "r1" } }
       rules { name: "won" } rules { name: "lost" } name: "Deals"
       report_alert_rules { diff { primary_fieldname: "Id" } })",
     .endpoint = "create-orbisphere-record-subscription",
     .sent = R"(proto.api.CreateOrbisphereRecordSubscriptionRequest {
       thread_id: "abcAC000001" record_type: "Deal" orbisphere_org_id: "org1"
       record_space { explicit_record_space { record_ids: "r1" } }
       rules { name: "won" } rules { name: "lost" } name: "Deals"
       report_alert_rules { diff { primary_fieldname: "Id" } }
     })",
     .answer = "success: true",
     .response = "success: true"},
    {.name = "create record subscription declined",
     .handler = proto::handlers::CREATE_ORBISPHERE_RECORD_SUBSCRIPTION,
     .request = "",
     .endpoint = "create-orbisphere-record-subscription",
     .sent = R"(proto.api.CreateOrbisphereRecordSubscriptionRequest {
       thread_id: "" record_type: "" orbisphere_org_id: "" record_space {} name: ""
     })",
     .answer = "success: false",
     .result = false},
    {.name = "create record subscription failed",
     .handler = proto::handlers::CREATE_ORBISPHERE_RECORD_SUBSCRIPTION,
     .request = "",
     .endpoint = "create-orbisphere-record-subscription",
     .sent = R"(proto.api.CreateOrbisphereRecordSubscriptionRequest {
       thread_id: "" record_type: "" orbisphere_org_id: "" record_space {} name: ""
     })",
     .status = 500,
     .result = false},
    // Without `enabled` the subscription is sent as disabled.
    {.name = "update record subscription",
     .handler = proto::handlers::UPDATE_ORBISPHERE_RECORD_SUBSCRIPTION,
     .request = R"(subscription_id: "s1" thread_id: "abcAC000001" rules { name: "won" }
       name: "Deals" report_alert_rules {})",
     .endpoint = "update-orbisphere-record-subscription",
     .sent = R"(proto.api.UpdateOrbisphereRecordSubscriptionRequest {
       subscription_id: "s1" thread_id: "abcAC000001" record_space {} rules { name: "won" }
       name: "Deals" enabled: false report_alert_rules {}
     })",
     .answer = "success: true",
     .response = "success: true"},
    {.name = "update record subscription declined",
     .handler = proto::handlers::UPDATE_ORBISPHERE_RECORD_SUBSCRIPTION,
     .request = R"(subscription_id: "s1" enabled: true)",
     .endpoint = "update-orbisphere-record-subscription",
     .sent = R"(proto.api.UpdateOrbisphereRecordSubscriptionRequest {
       subscription_id: "s1" thread_id: "" record_space {} name: "" enabled: true
     })",
     .answer = "",
     .result = false},
    {.name = "update record subscription failed",
     .handler = proto::handlers::UPDATE_ORBISPHERE_RECORD_SUBSCRIPTION,
     .request = R"(subscription_id: "s1")",
     .endpoint = "update-orbisphere-record-subscription",
     .sent = R"(proto.api.UpdateOrbisphereRecordSubscriptionRequest {
       subscription_id: "s1" thread_id: "" record_space {} name: "" enabled: false
     })",
     .status = 500,
     .result = false},
    {.name = "quantify record space",
     .handler = proto::handlers::QUANTIFY_ORBISPHERE_RECORD_SPACE,
     .request = R"(record_type: "Deal" orbisphere_org_id: "org1"
       record_space { listview_record_space { listview_id: "lv1" } })",
     .endpoint = "quantify-orbisphere-record-space",
     .sent = R"(proto.api.QuantifyOrbisphereRecordSpaceRequest {
       record_type: "Deal" orbisphere_org_id: "org1"
       record_space { listview_record_space { listview_id: "lv1" } }
     })",
     .answer = "size: 12000 record_space_size_limit_exceeded: true",
     .response = "size: 12000 record_space_size_limit_exceeded: true"},
    // Both numbers are given, also when the service left them out.
    {.name = "quantify record space, empty answer",
     .handler = proto::handlers::QUANTIFY_ORBISPHERE_RECORD_SPACE,
     .request = "",
     .endpoint = "quantify-orbisphere-record-space",
     .sent = R"(proto.api.QuantifyOrbisphereRecordSpaceRequest {
       record_type: "" orbisphere_org_id: "" record_space {}
     })",
     .answer = "",
     .response = "size: 0 record_space_size_limit_exceeded: false"},
    {.name = "quantify record space failed",
     .handler = proto::handlers::QUANTIFY_ORBISPHERE_RECORD_SPACE,
     .request = "",
     .endpoint = "quantify-orbisphere-record-space",
     .sent = R"(proto.api.QuantifyOrbisphereRecordSpaceRequest {
       record_type: "" orbisphere_org_id: "" record_space {}
     })",
     .status = 500,
     .result = false},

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
