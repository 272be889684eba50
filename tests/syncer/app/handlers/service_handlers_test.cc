// Every handler that calls the service, one exchange per row: answered, failed and refused.

#include <gtest/gtest.h>

#include "tests/syncer/app/handlers/service_fixture.h"

namespace syncer {
namespace {

constexpr Source_Type PARTIAL = Source::PARTIAL;
constexpr Source_Type CHECKSUM = Source::CHECKSUM;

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
    {.name = "resolve invite link",
     .handler = proto::handlers::RESOLVE_INVITE_LINK,
     .request = R"(invite_code: "c0de" url_slug: "design")",
     .endpoint = "resolve-invite-link",
     .sent = R"(proto.api.ResolveInviteLinkRequest { invite_code: "c0de" url_slug: "design" })",
     .answer = R"(folder_id: "abcAF000010" syncer_response { more_data: false })",
     .response = R"(folder_id: "abcAF000010")",
     .applied = {PARTIAL}},
    // The link was resolved; the next update brings what the store could not take.
    {.name = "resolve invite link without a folder, answer not applied",
     .handler = proto::handlers::RESOLVE_INVITE_LINK,
     .endpoint = "resolve-invite-link",
     .sent = R"(proto.api.ResolveInviteLinkRequest { invite_code: "" url_slug: "" })",
     .applies = false,
     .applied = {PARTIAL}},
    {.name = "resolve invite link failed",
     .handler = proto::handlers::RESOLVE_INVITE_LINK,
     .endpoint = "resolve-invite-link",
     .sent = R"(proto.api.ResolveInviteLinkRequest { invite_code: "" url_slug: "" })",
     .status = 500,
     .result = false},
    {.name = "migrate account to site",
     .handler = proto::handlers::MIGRATE_ACCOUNT_TO_SITE,
     .request = R"(user_request_id: "abcAu000001" company_id: "abcAC000001")",
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest {
       migrate_account_to_site { user_request_id: "abcAu000001" company_id: "abcAC000001" }
     })",
     .answer = "updates {}",
     .response = "success: true",
     .applied = {PARTIAL}},
    // A refusal with a reason is the editor's to show.
    {.name = "migrate account to site refused with a reason",
     .handler = proto::handlers::MIGRATE_ACCOUNT_TO_SITE,
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest {
       migrate_account_to_site { user_request_id: "" company_id: "" }
     })",
     .answer = R"(error { message: "The site has no seats left" } updates {})",
     .response = R"(success: false error_message: "The site has no seats left")"},
    {.name = "migrate account to site refused without a reason",
     .handler = proto::handlers::MIGRATE_ACCOUNT_TO_SITE,
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest {
       migrate_account_to_site { user_request_id: "" company_id: "" }
     })",
     .answer = "error {}",
     .result = false},
    {.name = "migrate account to site failed",
     .handler = proto::handlers::MIGRATE_ACCOUNT_TO_SITE,
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest {
       migrate_account_to_site { user_request_id: "" company_id: "" }
     })",
     .status = 500,
     .result = false},
    {.name = "clone account to site",
     .handler = proto::handlers::CLONE_ACCOUNT_TO_SITE,
     .request = R"(user_request_id: "abcAu000001" company_id: "abcAC000001"
                   limited_clone_email: "ada@example.com")",
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest {
       clone_account_to_site {
         user_request_id: "abcAu000001" company_id: "abcAC000001"
         limited_clone_email: "ada@example.com"
       }
     })",
     .answer = R"(login {
       user_id: "abcAE000002" employee: true session_id: "s1" desktop_folder_id: "abcAF000020"
       websocket_url: "wss://ws.example" multi_account_id: "m1"
       notify_websocket_url: "wss://notify.example" host { api_base_url: "https://api.example" }
       wipe_db: true
     })",
     .response = R"(success: true login {
       user_id: "abcAE000002" employee: true session_id: "s1" desktop_folder_id: "abcAF000020"
       websocket_url: "wss://ws.example" multi_account_id: "m1"
       notify_websocket_url: "wss://notify.example" host { api_base_url: "https://api.example" }
     })",
     .applied = {PARTIAL}},
    // Every field of the login is given, had or not.
    {.name = "clone account to site without a login",
     .handler = proto::handlers::CLONE_ACCOUNT_TO_SITE,
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest {
       clone_account_to_site { user_request_id: "" company_id: "" limited_clone_email: "" }
     })",
     .response = R"(success: true login {
       user_id: "" employee: false session_id: "" desktop_folder_id: "" websocket_url: ""
       multi_account_id: "" notify_websocket_url: "" host {}
     })",
     .applied = {PARTIAL}},
    {.name = "clone account to site refused with a reason",
     .handler = proto::handlers::CLONE_ACCOUNT_TO_SITE,
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest {
       clone_account_to_site { user_request_id: "" company_id: "" limited_clone_email: "" }
     })",
     .answer = R"(error { message: "Not allowed" } login { user_id: "abcAE000002" })",
     .response = R"(success: false error_message: "Not allowed")"},
    {.name = "clone account to site failed",
     .handler = proto::handlers::CLONE_ACCOUNT_TO_SITE,
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest {
       clone_account_to_site { user_request_id: "" company_id: "" limited_clone_email: "" }
     })",
     .status = 500,
     .result = false},
    {.name = "request access",
     .handler = proto::handlers::REQUEST_ACCESS,
     .request = R"(object_id: "abcAA000001")",
     .endpoint = "request-access",
     .sent = R"(proto.api.AccessRequest { object_ids: "abcAA000001" })"},
    // The editor would tell the user that the owners were asked.
    {.name = "request access refused",
     .handler = proto::handlers::REQUEST_ACCESS,
     .endpoint = "request-access",
     .sent = R"(proto.api.AccessRequest { object_ids: "" })",
     .answer = R"(error { message: "No such object" })",
     .result = false},
    {.name = "request access failed",
     .handler = proto::handlers::REQUEST_ACCESS,
     .endpoint = "request-access",
     .sent = R"(proto.api.AccessRequest { object_ids: "" })",
     .status = 500,
     .result = false},

    // ---- Feedback and the editor's metrics ----
    {.name = "record search feedback",
     .handler = proto::handlers::RECORD_SEARCH_FEEDBACK,
     .request = R"(query_data { query: "budget" expected_thread_id: "abcAA000001" })",
     .endpoint = "record-search-feedback",
     .sent = R"(proto.api.RecordSearchFeedbackRequest {
       query_data { query: "budget" expected_thread_id: "abcAA000001" }
     })",
     .answer = R"(payloads { threads { id: "abcAA000001" } })"},
    // Feedback that is lost costs the user nothing.
    {.name = "record search feedback failed",
     .handler = proto::handlers::RECORD_SEARCH_FEEDBACK,
     .endpoint = "record-search-feedback",
     .sent = R"(proto.api.RecordSearchFeedbackRequest { query_data {} })",
     .status = 500},
    {.name = "get search feedback",
     .handler = proto::handlers::GET_SEARCH_FEEDBACK,
     .request = R"(query_data { query: "budget" })",
     .endpoint = "get-search-feedback",
     .sent = R"(proto.api.GetSearchFeedbackRequest { query_data { query: "budget" } })",
     .answer = R"(query_data { query: "budget" positive_feedback: true })",
     .response = R"(query_data { query: "budget" positive_feedback: true })"},
    {.name = "get search feedback failed",
     .handler = proto::handlers::GET_SEARCH_FEEDBACK,
     .endpoint = "get-search-feedback",
     .sent = "proto.api.GetSearchFeedbackRequest { query_data {} }",
     .status = 500,
     .response = "query_data {}"},
    {.name = "element leave feedback",
     .handler = proto::handlers::ELEMENT_LEAVE_FEEDBACK,
     .request = R"(feedback: "Too slow")",
     .endpoint = "element-leave-feedback",
     .sent = R"(proto.api.ElementLeaveFeedbackRequest {
       element_config_id: "" feedback: "Too slow" contact_email: "" version_number: 0
     })"},
    {.name = "element leave feedback refused",
     .handler = proto::handlers::ELEMENT_LEAVE_FEEDBACK,
     .request = R"(element_config_id: "poll" feedback: "Fine" contact_email: "ada@example.com"
                   version_number: 3)",
     .endpoint = "element-leave-feedback",
     .sent = R"(proto.api.ElementLeaveFeedbackRequest {
       element_config_id: "poll" feedback: "Fine" contact_email: "ada@example.com"
       version_number: 3
     })",
     .answer = "error {}"},
    {.name = "element leave feedback failed",
     .handler = proto::handlers::ELEMENT_LEAVE_FEEDBACK,
     .endpoint = "element-leave-feedback",
     .sent = R"(proto.api.ElementLeaveFeedbackRequest {
       element_config_id: "" feedback: "" contact_email: "" version_number: 0
     })",
     .status = 500},

    // ---- Contacts ----
    {.name = "add contacts",
     .handler = proto::handlers::ADD_CONTACTS,
     .request = R"(infos: "ada@example.com" infos: "+44 20 7946 0000" source: SHARE_WITH)",
     .endpoint = "add-contacts",
     .sent = R"(proto.api.AddContactsRequest {
       infos: "ada@example.com" infos: "+44 20 7946 0000" source: SHARE_WITH
     })",
     .answer = R"(updates { payloads { contacts { id: "abcAc000001" } } })",
     .applied = {PARTIAL}},
    // The source goes only when the editor names one; the service has acted either way.
    {.name = "add contacts without a source, answer not applied",
     .handler = proto::handlers::ADD_CONTACTS,
     .request = R"(infos: "ada@example.com")",
     .endpoint = "add-contacts",
     .sent = R"(proto.api.AddContactsRequest { infos: "ada@example.com" })",
     .applies = false,
     .applied = {PARTIAL}},
    {.name = "add contacts refused",
     .handler = proto::handlers::ADD_CONTACTS,
     .endpoint = "add-contacts",
     .sent = "proto.api.AddContactsRequest {}",
     .answer = "error {} updates {}",
     .result = false},
    {.name = "add contacts failed",
     .handler = proto::handlers::ADD_CONTACTS,
     .endpoint = "add-contacts",
     .sent = "proto.api.AddContactsRequest {}",
     .status = 500,
     .result = false},

    // ---- Checksums, downloads and loads of objects ----
    {.name = "checksum object",
     .handler = proto::handlers::CHECKSUM_OBJECT,
     .request = R"(object_id: "abcAA000001" user_initiated: true user_action_id: "act1"
                   user_action_sequence: 3)",
     .endpoint = "checksum",
     .sent = R"(proto.api.ChecksumRequest {
       root_data { root_id: "abcAA000001" checksum: 0 } partial_request: true
       use_modal_checksums: true use_recipe3_checksums: true interactive_request: true
       user_initiated: true user_action_id: "act1" user_action_sequence: 3
     })",
     .applied = {CHECKSUM}},
    {.name = "checksum object without a user action",
     .handler = proto::handlers::CHECKSUM_OBJECT,
     .request = R"(object_id: "abcAA000001")",
     .endpoint = "checksum",
     .sent = R"(proto.api.ChecksumRequest {
       root_data { root_id: "abcAA000001" checksum: 0 } partial_request: true
       use_modal_checksums: true use_recipe3_checksums: true interactive_request: true
       user_initiated: false user_action_sequence: 0
     })",
     .applied = {CHECKSUM}},
    // Unlike the other handlers: the editor asked whether the root agrees, and has no answer.
    {.name = "checksum object, answer not applied",
     .handler = proto::handlers::CHECKSUM_OBJECT,
     .request = R"(object_id: "abcAA000001")",
     .endpoint = "checksum",
     .sent = R"(proto.api.ChecksumRequest {
       root_data { root_id: "abcAA000001" checksum: 0 } partial_request: true
       use_modal_checksums: true use_recipe3_checksums: true interactive_request: true
       user_initiated: false user_action_sequence: 0
     })",
     .applies = false,
     .result = false,
     .applied = {CHECKSUM}},
    {.name = "checksum object failed",
     .handler = proto::handlers::CHECKSUM_OBJECT,
     .request = R"(object_id: "abcAA000001")",
     .endpoint = "checksum",
     .sent = R"(proto.api.ChecksumRequest {
       root_data { root_id: "abcAA000001" checksum: 0 } partial_request: true
       use_modal_checksums: true use_recipe3_checksums: true interactive_request: true
       user_initiated: false user_action_sequence: 0
     })",
     .status = 500,
     .result = false},
    {.name = "download object",
     .handler = proto::handlers::DOWNLOAD_OBJECT,
     .request = R"(object_id: "abcAA000001" user_action_id: "act1")",
     .endpoint = "get-object",
     .sent = R"(proto.api.ObjectRequest {
       id: "abcAA000001" user_initiated: false user_action_id: "act1"
     })",
     .answer = R"(id: "abcAA000001" id_type: THREAD syncer_response {})",
     .response = R"(object_id: "abcAA000001")",
     .applied = {PARTIAL}},
    // The refusal is the editor's to show; what the service sent with it is applied all the same.
    {.name = "download object refused",
     .handler = proto::handlers::DOWNLOAD_OBJECT,
     .request = R"(object_id: "abcAA000001" secret_path: "s3cret" user_initiated: true)",
     .endpoint = "get-object",
     .sent = R"(proto.api.ObjectRequest {
       id: "abcAA000001" user_initiated: true secret_path: "s3cret"
     })",
     .answer = R"(id: "abcAA000001" error { message: "Gone" } request_access: true)",
     .response = R"(error_message: "Gone")",
     .applied = {PARTIAL}},
    {.name = "download object, access to ask for",
     .handler = proto::handlers::DOWNLOAD_OBJECT,
     .request = R"(secret_path: "s3cret")",
     .endpoint = "get-object",
     .sent = R"(proto.api.ObjectRequest { user_initiated: false secret_path: "s3cret" })",
     .answer = "request_access: true",
     .response = "request_access: true",
     .applied = {PARTIAL}},
    {.name = "download object failed",
     .handler = proto::handlers::DOWNLOAD_OBJECT,
     .request = R"(object_id: "abcAA000001")",
     .endpoint = "get-object",
     .sent = R"(proto.api.ObjectRequest { id: "abcAA000001" user_initiated: false })",
     .status = 500,
     .result = false},
    {.name = "load object",
     .handler = proto::handlers::LOAD_OBJECT,
     .request = R"(id: "abcAA000001" user_action_id: "act1" stage: COMPLETE)",
     .endpoint = "load-object",
     .sent = R"(proto.api.ObjectRequest { id: "abcAA000001" user_action_id: "act1" })",
     .answer = R"(id: "abcAA000001" syncer_response { more_data: false })",
     .response = R"(id: "abcAA000001" request_access: false)",
     .applied = {PARTIAL}},
    // The load ends short of its stage.
    {.name = "load object refused",
     .handler = proto::handlers::LOAD_OBJECT,
     .request = R"(id: "abcAA000001" stage: COMPLETE)",
     .endpoint = "load-object",
     .sent = R"(proto.api.ObjectRequest { id: "abcAA000001" user_action_id: "" })",
     .answer = R"(error { message: "Gone" })",
     .result = false},
    {.name = "load object failed",
     .handler = proto::handlers::LOAD_OBJECT,
     .request = R"(id: "abcAA000001" stage: COMPLETE)",
     .endpoint = "load-object",
     .sent = R"(proto.api.ObjectRequest { id: "abcAA000001" user_action_id: "" })",
     .status = 500,
     .result = false},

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
