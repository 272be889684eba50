// Every handler that calls the service, one exchange per row: answered, failed and refused.

#include <gtest/gtest.h>

#include "tests/syncer/app/handlers/service_fixture.h"

namespace syncer {
namespace {

// The sources that rows list in `applied`, which Run compares, in order, with those under which
// the handler gave answers to the store. This is the one for an ordinary answer. A row that leaves
// `applied` out demands that nothing was given to the store, as for "move folder refused", so a
// handler that applies an answer despite its error is caught there.
constexpr Source_Type PARTIAL = Source::PARTIAL;
// Used by the checksum rows alone. The source is part of what those rows test: the same answer
// applied as PARTIAL would fail them.
constexpr Source_Type CHECKSUM = Source::CHECKSUM;

// A field left out of a row takes its default from ServiceCase: status 200, `applies` and `result`
// true, texts empty. Fields must keep the order of that struct, as designated initializers
// require. "Refused" rows answer 200 with an error, "failed" rows answer 500, and "answer not
// applied" rows have the store turn the answer down. Messages are compared with field presence, so
// in `sent` a field given as "" or 0 must really be sent, and one left out must not be. What
// counts as success differs by handler: with `applies` false, "move folder" still returns true,
// but "checksum object" returns false.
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
    // Access that needs no asking is still an answer about access, not an object.
    {.name = "download object, no access to ask for",
     .handler = proto::handlers::DOWNLOAD_OBJECT,
     .request = R"(object_id: "abcAA000001")",
     .endpoint = "get-object",
     .sent = R"(proto.api.ObjectRequest { id: "abcAA000001" user_initiated: false })",
     .answer = R"(id: "abcAA000001" id_type: THREAD request_access: false)",
     .response = R"(object_id: "abcAA000001" request_access: false)",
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
    // Of a nested hit only its id is passed on; a hit's id, snippet and score are always there.
    {.name = "full-text search",
     .handler = proto::handlers::FULL_TEXT_SEARCH,
     .request = R"(query: "plan")",
     .endpoint = "search",
     .sent = R"(proto.api.SearchRequest { query: "plan" allow_company_guest_threads: true })",
     .answer = R"(
       hits {
         id: "abcAA000001" snippet_rtml: "the <b>plan</b>" hit_count: 2 score: "0.5"
         author_id: "abcAE000002" fallback_title: "Plans" secret_path: "Plans-x1"
         hits { id: "abcAC000001" snippet_rtml: "a" score: "0.2" hit_tokens: "plan" }
         hits { id: "abcAC000002" }
         hit_tokens: "plan" hit_tokens: "plans"
         feature_vector { ranking_feature: FULL_TEXT_LOG10_THREAD_AFFINITY value: 1.5 }
         feature_vector {}
         created_usec: 7 self_last_opened_seconds: 9
         author_name_highlights: "Ann" modifier_name_highlights: "Bo"
         modifier_ids: "abcAE000003"
       }
       hits {}
       full_text_search_id: "fts-1" total_results: 2
       people_suggestions { user_id: "abcAE000002" }
       date_opened_suggestions { window: PAST_WEEK }
     )",
     .response = R"(
       hits {
         id: "abcAA000001" snippet_rtml: "the <b>plan</b>" score: "0.5" fallback_title: "Plans"
         secret_path: "Plans-x1" child_hit_ids: "abcAC000001" child_hit_ids: "abcAC000002"
         hit_tokens: "plan" hit_tokens: "plans"
         feature_vector { ranking_feature: FULL_TEXT_LOG10_THREAD_AFFINITY value: 1.5 }
         feature_vector { ranking_feature: FULL_TEXT_THREAD_AFFINITY value: 0 }
         created_usec: 7 self_last_opened_seconds: 9
         author_name_highlights: "Ann" modifier_name_highlights: "Bo"
         modifier_ids: "abcAE000003"
       }
       hits { id: "" snippet_rtml: "" score: "" }
       full_text_search_id: "fts-1" total_results: 2
       people_suggestions { user_id: "abcAE000002" }
       date_opened_suggestions { window: PAST_WEEK }
     )"},
    // Every field that the editor sets goes out; an answer without hits still says its id and
    // count.
    {.name = "full-text search, every field",
     .handler = proto::handlers::FULL_TEXT_SEARCH,
     .request = R"(
       query: "" num_results: 5 num_results_per_thread: 2 order: CREATED_DESCENDING
       snippets: false overall_order: CREATED_ASCENDING search_session_id: "s-1"
       thread_query { title: "Plans" } show_feature_vectors: true index_name: "titles"
     )",
     .endpoint = "search",
     .sent = R"(proto.api.SearchRequest {
       query: "" num_results: 5 num_results_per_thread: 2 order: CREATED_DESCENDING
       snippets: false overall_order: CREATED_ASCENDING search_session_id: "s-1"
       thread_query { title: "Plans" } show_feature_vectors: true index_name: "titles"
       allow_company_guest_threads: true
     })",
     .answer = "",
     .response = R"(full_text_search_id: "" total_results: 0)"},
    {.name = "full-text search failed",
     .handler = proto::handlers::FULL_TEXT_SEARCH,
     .request = "",
     .endpoint = "search",
     .sent = R"(proto.api.SearchRequest { query: "" allow_company_guest_threads: true })",
     .status = 500,
     .result = false},

    // ---- Document versions and formula imports ----
    // The store knows no such message: the request goes out without a secret path.
    {.name = "restore document version",
     .handler = proto::handlers::RESTORE_DOCUMENT_VERSION,
     .request = R"(message_id: "abcAD000001" secret_path: "ignored")",
     .endpoint = "restore-version",
     .sent = R"(proto.api.RestoreVersionRequest {
       message_id: "abcAD000001" revert_to_previous: true
     })",
     .answer = "",
     .applied = {PARTIAL}},
    {.name = "restore document version refused",
     .handler = proto::handlers::RESTORE_DOCUMENT_VERSION,
     .request = R"(message_id: "abcAD000001")",
     .endpoint = "restore-version",
     .sent = R"(proto.api.RestoreVersionRequest {
       message_id: "abcAD000001" revert_to_previous: true
     })",
     .answer = R"(error { message: "gone" })",
     .result = false},
    {.name = "restore document version failed",
     .handler = proto::handlers::RESTORE_DOCUMENT_VERSION,
     .request = R"(message_id: "abcAD000001")",
     .endpoint = "restore-version",
     .sent = R"(proto.api.RestoreVersionRequest {
       message_id: "abcAD000001" revert_to_previous: true
     })",
     .status = 500,
     .result = false},
    // Every field goes out, set or not.
    {.name = "restore document version from hash",
     .handler = proto::handlers::RESTORE_DOCUMENT_VERSION_FROM_HASH,
     .request = R"(thread_id: "abcAA000001" version: "v7")",
     .endpoint = "restore-version-from-hash",
     .sent = R"(proto.api.RestoreVersionFromHashRequest {
       secret_path: "" thread_id: "abcAA000001" document_id: "" version: "v7" sequence: 0
     })",
     .answer = "",
     .applies = false,
     .applied = {PARTIAL}},
    {.name = "restore document version from hash refused",
     .handler = proto::handlers::RESTORE_DOCUMENT_VERSION_FROM_HASH,
     .request = R"(
       secret_path: "Plan-x1" thread_id: "abcAA000001" document_id: "abcAB000001"
       version: "v7" sequence: 3
     )",
     .endpoint = "restore-version-from-hash",
     .sent = R"(proto.api.RestoreVersionFromHashRequest {
       secret_path: "Plan-x1" thread_id: "abcAA000001" document_id: "abcAB000001"
       version: "v7" sequence: 3
     })",
     .answer = "error {}",
     .result = false},
    {.name = "restore document version from hash failed",
     .handler = proto::handlers::RESTORE_DOCUMENT_VERSION_FROM_HASH,
     .request = "",
     .endpoint = "restore-version-from-hash",
     .sent = R"(proto.api.RestoreVersionFromHashRequest {
       secret_path: "" thread_id: "" document_id: "" version: "" sequence: 0
     })",
     .status = 500,
     .result = false},
    {.name = "load document version",
     .handler = proto::handlers::LOAD_DOCUMENT_VERSION,
     .request = R"(thread_id: "abcAA000001")",
     .endpoint = "load-document-version",
     .sent = R"(proto.api.LoadDocumentVersionRequest {
       thread_id: "abcAA000001" document_id: "" version: "" secret_path: "" sequence: 0
     })",
     .answer = R"(
       document_data { sections { id: "abcAC000001" } creator_id: "abcAE000002" }
       cell_sections { id: "abcAC000002" } cell_sections { id: "abcAC000003" }
     )",
     .response = R"(
       document_data { sections { id: "abcAC000001" } creator_id: "abcAE000002" }
       cell_sections { id: "abcAC000002" } cell_sections { id: "abcAC000003" }
     )"},
    // The service's reason is all that the editor gets; an answer without data gives empty data.
    {.name = "load document version, the service's reason",
     .handler = proto::handlers::LOAD_DOCUMENT_VERSION,
     .request = R"(
       thread_id: "abcAA000001" document_id: "abcAB000001" version: "v7" secret_path: "Plan-x1"
       sequence: 3
     )",
     .endpoint = "load-document-version",
     .sent = R"(proto.api.LoadDocumentVersionRequest {
       thread_id: "abcAA000001" document_id: "abcAB000001" version: "v7" secret_path: "Plan-x1"
       sequence: 3
     })",
     .answer = R"(
       error_message: "" document_data { creator_id: "abcAE000002" }
       cell_sections { id: "abcAC000002" }
     )",
     .response = R"(error_message: "")"},
    {.name = "load document version, no data",
     .handler = proto::handlers::LOAD_DOCUMENT_VERSION,
     .request = "",
     .endpoint = "load-document-version",
     .sent = R"(proto.api.LoadDocumentVersionRequest {
       thread_id: "" document_id: "" version: "" secret_path: "" sequence: 0
     })",
     .answer = "",
     .response = "document_data {}"},
    {.name = "load document version failed",
     .handler = proto::handlers::LOAD_DOCUMENT_VERSION,
     .request = "",
     .endpoint = "load-document-version",
     .sent = R"(proto.api.LoadDocumentVersionRequest {
       thread_id: "" document_id: "" version: "" secret_path: "" sequence: 0
     })",
     .status = 500,
     .result = false},
    // An end of the page that is 0 is no end, though the service sent it.
    {.name = "load document version history",
     .handler = proto::handlers::LOAD_DOCUMENT_VERSION_HISTORY,
     .request = R"(thread_id: "abcAA000001" focused_version: "v7" oldest_created_usec: 5)",
     .endpoint = "load-document-version-history",
     .sent = R"(proto.api.LoadDocumentVersionHistoryRequest {
       thread_id: "abcAA000001" document_id: "" newest_created_usec: 0 secret_path: ""
       focused_version: "v7" oldest_created_usec: 5
     })",
     .answer = R"(
       versions { author: "abcAE000002" created_usec: 9 version: "v8" sequence: 4 }
       versions { version: "v7" }
       newest_created_usec: 0 oldest_created_usec: 7
     )",
     .response = R"(
       versions { author: "abcAE000002" created_usec: 9 version: "v8" sequence: 4 }
       versions { version: "v7" }
       oldest_created_usec: 7
     )"},
    {.name = "load document version history failed",
     .handler = proto::handlers::LOAD_DOCUMENT_VERSION_HISTORY,
     .request = "",
     .endpoint = "load-document-version-history",
     .sent = R"(proto.api.LoadDocumentVersionHistoryRequest {
       thread_id: "" document_id: "" newest_created_usec: 0 secret_path: "" focused_version: ""
       oldest_created_usec: 0
     })",
     .status = 500,
     .result = false},
    {.name = "refetch formula imports",
     .handler = proto::handlers::REFETCH_FORMULA_IMPORTS,
     .request = R"(document_id: "abcAB000001" flag_4: true)",
     .endpoint = "refetch-formula-imports",
     .sent = R"(proto.api.RefetchFormulaImportsRequest {
       document_id: "abcAB000001" secret_path: "" import_range_id: ""
     })",
     .answer = ""},
    {.name = "refetch formula imports failed",
     .handler = proto::handlers::REFETCH_FORMULA_IMPORTS,
     .request = "",
     .endpoint = "refetch-formula-imports",
     .sent = R"(proto.api.RefetchFormulaImportsRequest {
       document_id: "" secret_path: "" import_range_id: ""
     })",
     .status = 500,
     .result = false},

    // ---- Recovering, wiping out and joining threads and folders ----
    // An answer without a sync reply applies an empty one.
    {.name = "recover thread",
     .handler = proto::handlers::RECOVER_THREAD,
     .request = R"(thread_id: "abcAA000001")",
     .endpoint = "recover-thread",
     .sent = R"(proto.api.RecoverThreadRequest { thread_id: "abcAA000001" })",
     .answer = R"(deleted_user_id: "abcAE000002")",
     .response = R"(deleted_user_id: "abcAE000002")",
     .applied = {PARTIAL}},
    {.name = "recover thread, answer not applied",
     .handler = proto::handlers::RECOVER_THREAD,
     .request = R"(thread_id: "abcAA000001" recover_access_check: false)",
     .endpoint = "recover-thread",
     .sent = R"(proto.api.RecoverThreadRequest {
       thread_id: "abcAA000001" recover_access_check: false
     })",
     .answer = "syncer_response {}",
     .applies = false,
     .response = R"(deleted_user_id: "")",
     .applied = {PARTIAL}},
    {.name = "recover thread refused",
     .handler = proto::handlers::RECOVER_THREAD,
     .request = R"(thread_id: "abcAA000001")",
     .endpoint = "recover-thread",
     .sent = R"(proto.api.RecoverThreadRequest { thread_id: "abcAA000001" })",
     .answer = R"(syncer_response { error {} } deleted_user_id: "abcAE000002")",
     .result = false},
    {.name = "recover thread failed",
     .handler = proto::handlers::RECOVER_THREAD,
     .request = "",
     .endpoint = "recover-thread",
     .sent = R"(proto.api.RecoverThreadRequest { thread_id: "" })",
     .status = 500,
     .result = false},
    {.name = "wipe out thread",
     .handler = proto::handlers::WIPEOUT_THREAD,
     .request = R"(thread_id: "abcAA000001")",
     .endpoint = "wipeout-thread",
     .sent = R"(proto.api.WipeoutThreadRequest { thread_id: "abcAA000001" })",
     .answer = "",
     .applied = {PARTIAL}},
    {.name = "wipe out thread refused",
     .handler = proto::handlers::WIPEOUT_THREAD,
     .request = R"(thread_id: "abcAA000001")",
     .endpoint = "wipeout-thread",
     .sent = R"(proto.api.WipeoutThreadRequest { thread_id: "abcAA000001" })",
     .answer = "error {}",
     .result = false},
    {.name = "wipe out thread failed",
     .handler = proto::handlers::WIPEOUT_THREAD,
     .request = "",
     .endpoint = "wipeout-thread",
     .sent = R"(proto.api.WipeoutThreadRequest { thread_id: "" })",
     .status = 500,
     .result = false},

    // ---- Profiles, invitations and address books ----
    // Only what the editor set is edited; with nothing set, no edit goes out at all.
    {.name = "edit profile, nothing set",
     .handler = proto::handlers::EDIT_PROFILE,
     .request = "",
     .endpoint = "account",
     .sent = "proto.api.AccountRequest {}",
     .answer = "",
     .applied = {PARTIAL}},
    {.name = "edit profile",
     .handler = proto::handlers::EDIT_PROFILE,
     .request = R"(job_title: "")",
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest { edit_profile { job_title: "" } })",
     .answer = R"(updates { more_data: true })",
     .applied = {PARTIAL}},
    // A reason for the user is an answer, and nothing is applied, though updates came with it.
    {.name = "edit profile refused with a reason",
     .handler = proto::handlers::EDIT_PROFILE,
     .request = R"(name: "Ann" job_title: "Chef")",
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest { edit_profile { name: "Ann" job_title: "Chef" } })",
     .answer = R"(error { message: "Too long" } updates {})",
     .response = R"(error_message: "Too long")"},
    {.name = "edit profile refused",
     .handler = proto::handlers::EDIT_PROFILE,
     .request = R"(name: "Ann")",
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest { edit_profile { name: "Ann" } })",
     .answer = R"(error { should_retry: true } updates {})",
     .result = false},
    {.name = "edit profile failed",
     .handler = proto::handlers::EDIT_PROFILE,
     .request = R"(name: "Ann")",
     .endpoint = "account",
     .sent = R"(proto.api.AccountRequest { edit_profile { name: "Ann" } })",
     .status = 500,
     .result = false},
    {.name = "invite address book contacts",
     .handler = proto::handlers::INVITE_ADDRESS_BOOK_CONTACTS,
     .request = R"(
       contacts { name: "Bo" emails: "bo@example.com" }
       contacts { phone_numbers: "+15550100" }
       message: "Join us"
     )",
     .endpoint = "invite",
     .sent = R"(proto.api.InviteRequest {
       contacts { name: "Bo" emails: "bo@example.com" }
       contacts { phone_numbers: "+15550100" }
       message: "Join us"
     })",
     .answer = "updates {}",
     .applied = {PARTIAL}},
    // With no one to invite, the call still goes out.
    {.name = "invite address book contacts refused with a reason",
     .handler = proto::handlers::INVITE_ADDRESS_BOOK_CONTACTS,
     .request = "",
     .endpoint = "invite",
     .sent = "proto.api.InviteRequest {}",
     .answer = R"(error { message: "" })",
     .response = R"(error_message: "")"},
    {.name = "invite address book contacts refused",
     .handler = proto::handlers::INVITE_ADDRESS_BOOK_CONTACTS,
     .request = "",
     .endpoint = "invite",
     .sent = "proto.api.InviteRequest {}",
     .answer = "error {}",
     .result = false},
    {.name = "invite address book contacts failed",
     .handler = proto::handlers::INVITE_ADDRESS_BOOK_CONTACTS,
     .request = R"(message: "")",
     .endpoint = "invite",
     .sent = R"(proto.api.InviteRequest { message: "" })",
     .status = 500,
     .result = false},
    // The service always goes out, the first one when the editor names none; a suggestion keeps
    // only the fields that the service set.
    {.name = "import service address book",
     .handler = proto::handlers::IMPORT_SERVICE_ADDRESS_BOOK,
     .request = R"(service_info: "ignored")",
     .endpoint = "import-service-address-book",
     .sent = R"(proto.api.ImportServiceAddressBookRequest { service: GOOGLE })",
     .answer = R"(
       contact_suggestions {
         user_id: "abcAE000002" info: "bo@example.com"
         pictures { hash: "h1" width: 32 } pictures { url: "https://example.com/p" }
       }
       contact_suggestions { name: "" }
       invite_suggestions { name: "Cy" emails: "cy@example.com" }
       invite_suggestions { phone_numbers: "+15550100" }
     )",
     .response = R"(
       contact_suggestions {
         user_id: "abcAE000002" info: "bo@example.com"
         pictures { hash: "h1" width: 32 } pictures { url: "https://example.com/p" }
       }
       contact_suggestions { name: "" }
       invite_suggestions { name: "Cy" emails: "cy@example.com" }
       invite_suggestions { phone_numbers: "+15550100" }
     )",
     .applied = {PARTIAL}},
    {.name = "import service address book refused",
     .handler = proto::handlers::IMPORT_SERVICE_ADDRESS_BOOK,
     .request = R"(service: DROPBOX)",
     .endpoint = "import-service-address-book",
     .sent = R"(proto.api.ImportServiceAddressBookRequest { service: DROPBOX })",
     .answer = R"(error { message: "Not connected" } updates {})",
     .result = false},
    {.name = "import service address book failed",
     .handler = proto::handlers::IMPORT_SERVICE_ADDRESS_BOOK,
     .request = R"(service: DROPBOX)",
     .endpoint = "import-service-address-book",
     .sent = R"(proto.api.ImportServiceAddressBookRequest { service: DROPBOX })",
     .status = 500,
     .result = false},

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

// Adds the row as a parameter to the fixture, in a class of its own, so that ServiceHandlersTest
// itself stays free of parameters and can serve the plain TEST_F at the end. Gtest builds a new
// fixture for each row, and with it a new ServiceContext: the fake service, the record of applied
// answers and the switches for success start afresh, and rows can run alone or in any order.
class ServiceHandlerCases : public ServiceHandlersTest,
                            public testing::WithParamInterface<ServiceCase> {};

// Run does all the checking. For "download object refused" it lets the handler call `get-object`,
// compares what arrived with `sent` apart from the device's version, and hands back the error. It
// then expects true, a response with only the error's message, and one answer given to the store
// as PARTIAL. A call to another endpoint gets 404 and fails the row, as does a second call. A
// fatal failure inside Run ends only Run, which is enough here because nothing follows it.
TEST_P(ServiceHandlerCases, ExchangeWithTheService) { Run(GetParam()); }

// Makes one test per row, named after the row, so that a single exchange can be picked with a
// filter: "move folder" becomes Table/ServiceHandlerCases.ExchangeWithTheService/move_folder.
// Without the function gtest would number the rows, and a row put in the middle would rename those
// after it.
INSTANTIATE_TEST_SUITE_P(Table, ServiceHandlerCases, testing::ValuesIn(CASES_),
                         [](const testing::TestParamInfo<ServiceCase>& info) {
                           // Gtest takes only letters, digits and underscores in such a name, and
                           // it must be neither empty nor used twice. Row names therefore have to
                           // differ in more than punctuation: "load object failed" and "load
                           // object, failed" would both give load_object_failed and stop the test
                           // program at its start.
                           std::string name;
                           // The name is a plain char pointer, which a range-based for cannot
                           // walk; the view gives it an end.
                           for (const char c : std::string_view(info.param.name)) {
                             // Letters and digits are kept, and a run of anything else becomes a
                             // single underscore, none at the front. In "load document version,
                             // the service's reason" the comma adds one and the space after it
                             // none, which gives load_document_version_the_service_s_reason. The
                             // cast is needed because std::isalnum is undefined for negative
                             // values, which a char beyond ASCII can have.
                             if (std::isalnum(static_cast<unsigned char>(c)))
                               name += c;
                             else if (!name.empty() && name.back() != '_')
                               name += '_';
                           }
                           // A name that ended in punctuation would keep one underscore at its
                           // end, which gtest accepts.
                           return name;
                         });

// Each handler of the table, given its request, fails at once without an application.
TEST_F(ServiceHandlersTest, WithoutAnApplicationAServiceHandlerFails) {
  // All rows run in this one test on the same `handlers_`, the base fixture's handlers, and not on
  // `service_handlers_`, which were given the context. Neither the status nor the answer of a row
  // plays a part, as there is no service to give them. Handlers with several rows are called once
  // per row, each time with that row's request, so that full and empty requests are both tried.
  for (const ServiceCase& c : CASES_) {
    // A row without an endpoint says that its handler makes no call, so nothing here obliges that
    // handler to fail.
    if (c.endpoint.empty()) continue;
    // The type is found as in Run: the handler's name gives the prefix, so MOVE_FOLDER leads to
    // the Request of MoveFolder. A row's text is thus read in the same way in both tests.
    const auto request = test::ParseText(HandlerMessages(c.handler) + "Request", c.request);
    // ParseText gives null for a text that does not fit the type. The check is fatal because the
    // pointer is used below; it ends the whole loop, so the rows after a bad one are not tried.
    ASSERT_NE(request, nullptr);
    // New for each row, so that nothing is carried over from the handler before. What a failed
    // call leaves in it is not looked at.
    std::string serialized;
    // Also new for each row; the test asks only for the result and not whether changes were noted.
    Changes changes(Changes::LOCAL);
    // False is expected whatever the row's `result` says. "Record search feedback failed" and
    // "update spreadsheet link failed" return true when the service answers 500, because those
    // handlers put up with a failed call, but without an application they must fail like the
    // others. The request goes in the wire form, hence `pblite` false, and is serialized as
    // partial so that a required field that the row leaves out does not stop it. The row's name is
    // added because the loop gives no other hint which row failed.
    EXPECT_FALSE(handlers_->Call(c.handler, request->SerializePartialAsString(), &serialized,
                                 &changes, /*pblite=*/false))
        << c.name;
  }
}

}  // namespace
}  // namespace syncer
