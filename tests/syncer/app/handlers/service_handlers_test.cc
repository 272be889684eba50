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
    {.name = "convert folder to workgroup",
     .handler = proto::handlers::CONVERT_FOLDER_TO_WORKGROUP,
     .request = R"(folder_id: "abcAO000010")",
     .endpoint = "convert-folder-to-workgroup",
     .sent = R"(proto.api.ConvertFolderToWorkgroupRequest { folder_id: "abcAO000010" })",
     .answer = R"(payloads { workgroups { id: "abcAR000001" } })",
     .applied = {PARTIAL}},
    {.name = "convert folder to workgroup, answer not applied",
     .handler = proto::handlers::CONVERT_FOLDER_TO_WORKGROUP,
     .request = "",
     .endpoint = "convert-folder-to-workgroup",
     .sent = R"(proto.api.ConvertFolderToWorkgroupRequest { folder_id: "" })",
     .answer = "",
     .applies = false,
     .applied = {PARTIAL}},
    {.name = "convert folder to workgroup refused",
     .handler = proto::handlers::CONVERT_FOLDER_TO_WORKGROUP,
     .request = R"(folder_id: "abcAO000010")",
     .endpoint = "convert-folder-to-workgroup",
     .sent = R"(proto.api.ConvertFolderToWorkgroupRequest { folder_id: "abcAO000010" })",
     .answer = R"(error { message: "not allowed" } payloads { workgroups { id: "abcAR000001" } })",
     .result = false},
    {.name = "convert folder to workgroup failed",
     .handler = proto::handlers::CONVERT_FOLDER_TO_WORKGROUP,
     .request = R"(folder_id: "abcAO000010")",
     .endpoint = "convert-folder-to-workgroup",
     .sent = R"(proto.api.ConvertFolderToWorkgroupRequest { folder_id: "abcAO000010" })",
     .status = 500,
     .result = false},
    // Flags that are false and an empty thread id are left out.
    {.name = "update workgroup chat thread, nothing asked",
     .handler = proto::handlers::UPDATE_WORKGROUP_CHAT_THREAD,
     .request = R"(workgroup_id: "abcAR000001" create_new_thread: false existing_thread_id: ""
                   unlink_existing_thread: false)",
     .endpoint = "update-workgroup-chat-thread",
     .sent = R"(proto.api.UpdateWorkgroupChatThreadRequest { workgroup_id: "abcAR000001" })",
     .answer = "",
     .applied = {PARTIAL}},
    {.name = "update workgroup chat thread",
     .handler = proto::handlers::UPDATE_WORKGROUP_CHAT_THREAD,
     .request = R"(workgroup_id: "abcAR000001" create_new_thread: true
                   existing_thread_id: "abcAA000002" unlink_existing_thread: true)",
     .endpoint = "update-workgroup-chat-thread",
     .sent = R"(proto.api.UpdateWorkgroupChatThreadRequest {
       workgroup_id: "abcAR000001" create_new_thread: true existing_thread_id: "abcAA000002"
       unlink_existing_thread: true
     })",
     .answer = "",
     .applied = {PARTIAL}},
    {.name = "update workgroup chat thread refused",
     .handler = proto::handlers::UPDATE_WORKGROUP_CHAT_THREAD,
     .request = "",
     .endpoint = "update-workgroup-chat-thread",
     .sent = R"(proto.api.UpdateWorkgroupChatThreadRequest { workgroup_id: "" })",
     .answer = "error {}",
     .result = false},
    {.name = "update workgroup chat thread failed",
     .handler = proto::handlers::UPDATE_WORKGROUP_CHAT_THREAD,
     .request = "",
     .endpoint = "update-workgroup-chat-thread",
     .sent = R"(proto.api.UpdateWorkgroupChatThreadRequest { workgroup_id: "" })",
     .status = 500,
     .result = false},
    {.name = "load workgroup data",
     .handler = proto::handlers::LOAD_WORKGROUP_DATA,
     .request = R"(workgroup_id: "abcAR000001" min_updated_usec: 1700000000000000)",
     .endpoint = "load-workgroup-data",
     .sent = R"(proto.api.LoadWorkgroupDataRequest {
       workgroup_id: "abcAR000001" min_updated_usec: 1700000000000000
     })",
     .answer = "",
     .applied = {PARTIAL}},
    // Without a time, everything: the time is sent all the same, as 0.
    {.name = "load workgroup data refused",
     .handler = proto::handlers::LOAD_WORKGROUP_DATA,
     .request = R"(workgroup_id: "abcAR000001")",
     .endpoint = "load-workgroup-data",
     .sent = R"(proto.api.LoadWorkgroupDataRequest {
       workgroup_id: "abcAR000001" min_updated_usec: 0
     })",
     .answer = "error {}",
     .result = false},
    {.name = "load workgroup data failed",
     .handler = proto::handlers::LOAD_WORKGROUP_DATA,
     .request = "",
     .endpoint = "load-workgroup-data",
     .sent = R"(proto.api.LoadWorkgroupDataRequest { workgroup_id: "" min_updated_usec: 0 })",
     .status = 500,
     .result = false},
    {.name = "load user data",
     .handler = proto::handlers::LOAD_USER_DATA,
     .request = R"(user_id: "abcAE000002")",
     .endpoint = "load-user-data",
     .sent = R"(proto.api.LoadUserDataRequest { user_id: "abcAE000002" })",
     .answer = R"(payloads { users { id: "abcAE000002" } })",
     .applied = {PARTIAL}},
    {.name = "load user data refused",
     .handler = proto::handlers::LOAD_USER_DATA,
     .request = R"(user_id: "abcAE000002")",
     .endpoint = "load-user-data",
     .sent = R"(proto.api.LoadUserDataRequest { user_id: "abcAE000002" })",
     .answer = "error {}",
     .result = false},
    {.name = "load user data failed",
     .handler = proto::handlers::LOAD_USER_DATA,
     .request = "",
     .endpoint = "load-user-data",
     .sent = R"(proto.api.LoadUserDataRequest { user_id: "" })",
     .status = 500,
     .result = false},

    // ---- Tasks, spreadsheet links and insights ----
    {.name = "update spreadsheet link",
     .handler = proto::handlers::UPDATE_SPREADSHEET_LINK,
     .request = R"(section_id: "abcAC000003" thread_id: "abcAA000002"
                   spreadsheet_link_metadata { source_thread_id: "abcAA000004" internal_range: "A1:B2" }
                   unlink: true check_for_updates: true section_sequence: 7)",
     .endpoint = "update-spreadsheet-link",
     .sent = R"(proto.api.UpdateSpreadsheetLinkRequest {
       section_id: "abcAC000003" thread_id: "abcAA000002"
       spreadsheet_link_metadata { source_thread_id: "abcAA000004" internal_range: "A1:B2" }
       unlink: true check_for_updates: true section_sequence: 7
     })",
     .answer = "updates_available: true",
     .response = "updates_available: true"},
    // Without metadata there is none to send; the flags and the sequence go all the same.
    {.name = "update spreadsheet link, answer without updates",
     .handler = proto::handlers::UPDATE_SPREADSHEET_LINK,
     .request = R"(section_id: "abcAC000003")",
     .endpoint = "update-spreadsheet-link",
     .sent = R"(proto.api.UpdateSpreadsheetLinkRequest {
       section_id: "abcAC000003" thread_id: "" unlink: false check_for_updates: false
       section_sequence: 0
     })",
     .answer = "",
     .response = "updates_available: false"},
    {.name = "update spreadsheet link failed",
     .handler = proto::handlers::UPDATE_SPREADSHEET_LINK,
     .request = R"(section_id: "abcAC000003")",
     .endpoint = "update-spreadsheet-link",
     .sent = R"(proto.api.UpdateSpreadsheetLinkRequest {
       section_id: "abcAC000003" thread_id: "" unlink: false check_for_updates: false
       section_sequence: 0
     })",
     .status = 500,
     .response = ""},
    {.name = "update insights data",
     .handler = proto::handlers::UPDATE_INSIGHTS_DATA,
     .request = R"(thread_id: "abcAA000002" read_slide_ids: "s2" read_slide_ids: "s1"
                   secret_path: "Deck-xyz")",
     .endpoint = "update-thread-insights",
     .sent = R"(proto.api.UpdateThreadInsightsRequest {
       thread_id: "abcAA000002" secret_path: "Deck-xyz" read_slide_ids: "s2" read_slide_ids: "s1"
     })",
     .answer = ""},
    {.name = "update insights data refused",
     .handler = proto::handlers::UPDATE_INSIGHTS_DATA,
     .request = "",
     .endpoint = "update-thread-insights",
     .sent = R"(proto.api.UpdateThreadInsightsRequest { thread_id: "" secret_path: "" })",
     .answer = "error {}",
     .result = false},
    {.name = "update insights data failed",
     .handler = proto::handlers::UPDATE_INSIGHTS_DATA,
     .request = "",
     .endpoint = "update-thread-insights",
     .sent = R"(proto.api.UpdateThreadInsightsRequest { thread_id: "" secret_path: "" })",
     .status = 500,
     .result = false},
    {.name = "get insights data",
     .handler = proto::handlers::GET_INSIGHTS_DATA,
     .request = R"(thread_id: "abcAA000002")",
     .endpoint = "get-thread-insights",
     .sent = R"(proto.api.GetThreadInsightsRequest { thread_id: "abcAA000002" })",
     .answer = R"(readers { user_id: "abcAE000002" seen_slide_section_ids: "s1"
                            seen_slide_section_ids: "s3" }
                  readers { seen_slide_section_ids: "s2" })",
     .response = R"(readers { user_id: "abcAE000002" seen_slide_section_ids: "s1"
                              seen_slide_section_ids: "s3" }
                    readers { user_id: "" seen_slide_section_ids: "s2" })"},
    {.name = "get insights data refused",
     .handler = proto::handlers::GET_INSIGHTS_DATA,
     .request = "",
     .endpoint = "get-thread-insights",
     .sent = R"(proto.api.GetThreadInsightsRequest { thread_id: "" })",
     .answer = R"(error {} readers { user_id: "abcAE000002" })",
     .result = false},
    {.name = "get insights data failed",
     .handler = proto::handlers::GET_INSIGHTS_DATA,
     .request = "",
     .endpoint = "get-thread-insights",
     .sent = R"(proto.api.GetThreadInsightsRequest { thread_id: "" })",
     .status = 500,
     .result = false},

    // ---- Visits, sharing checks, meetings and tags ----
    {.name = "can share",
     .handler = proto::handlers::CAN_SHARE,
     .request = R"(company_id: "abcAc000005" user_ids: "abcAE000003" user_ids: "abcAE000002"
                   user_emails: "b@example.com" user_emails: "a@example.com"
                   object_id: "abcAA000002")",
     .endpoint = "can-externally-share",
     .sent = R"(proto.api.CanShareRequest {
       company_id: "abcAc000005" user_ids: "abcAE000003" user_ids: "abcAE000002"
       user_emails: "b@example.com" user_emails: "a@example.com" object_id: "abcAA000002"
     })",
     .answer = R"(allowed_user_ids: "abcAE000003" allowed_user_ids: "abcAE000006"
                  disallowed_user_ids: "abcAE000002")",
     .response = R"(allowed_user_ids: "abcAE000003" allowed_user_ids: "abcAE000006"
                    disallowed_user_ids: "abcAE000002")"},
    {.name = "can share failed",
     .handler = proto::handlers::CAN_SHARE,
     .request = "",
     .endpoint = "can-externally-share",
     .sent = R"(proto.api.CanShareRequest { company_id: "" object_id: "" })",
     .status = 500,
     .result = false},
    // The service's one action is the default.
    {.name = "perform zoom action",
     .handler = proto::handlers::PERFORM_ZOOM_ACTION,
     .request = R"(thread_id: "abcAA000002")",
     .endpoint = "perform-zoom-action",
     .sent = R"(proto.api.PerformZoomActionRequest {
       thread_id: "abcAA000002" action_type: START_MEETING
     })",
     .answer = R"(success: true start_meeting_response { meeting_id: "81" zak: "z" })",
     .response = R"(success: true zoom_start_meeting_response { meeting_id: "81" zak: "z" })"},
    {.name = "perform zoom action unsuccessful",
     .handler = proto::handlers::PERFORM_ZOOM_ACTION,
     .request = R"(thread_id: "abcAA000002" action_type: START_MEETING)",
     .endpoint = "perform-zoom-action",
     .sent = R"(proto.api.PerformZoomActionRequest {
       thread_id: "abcAA000002" action_type: START_MEETING
     })",
     .answer = R"(start_meeting_response { meeting_already_exists: true })",
     .result = false},
    {.name = "perform zoom action failed",
     .handler = proto::handlers::PERFORM_ZOOM_ACTION,
     .request = "",
     .endpoint = "perform-zoom-action",
     .sent = R"(proto.api.PerformZoomActionRequest { thread_id: "" action_type: START_MEETING })",
     .status = 500,
     .result = false},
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
