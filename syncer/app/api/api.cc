#include "syncer/app/api/api.h"

#include <utility>

namespace syncer {

namespace api = proto::api;

API::API(Delegate* delegate, std::string base_url, std::string oauth_token,
         std::string cdn_base_url)
    : delegate_(delegate),
      base_url_(std::move(base_url)),
      oauth_token_(std::move(oauth_token)),
      cdn_base_url_(std::move(cdn_base_url)) {}

api::SignOutReason::Code API::GetSignOutReason(std::string_view response_data) {
  const auto says = [&](std::string_view phrase) {
    return response_data.find(phrase) != std::string_view::npos;
  };
  if (!says("OAuth token is invalid or expired")) return api::SignOutReason::VALID_TOKEN;
  return says("(simple expiration)") ? api::SignOutReason::EXPIRED_TOKEN
                                     : api::SignOutReason::INVALID_TOKEN;
}

template <typename Request>
std::string API::Serialize(const Request& request) {
  Request copy = request;
  FillDeviceVersion(copy.mutable_device_version());
  // Partial, because the editor can store a section that lacks a required field.
  return copy.SerializePartialAsString();
}

template <typename Request>
bool API::Call(std::string_view endpoint, const Request& request,
               google::protobuf::Message* response, bool compress, int* status_code) {
  return ApiCall(endpoint, Serialize(request), response, compress, status_code);
}

bool API::Partial(const api::PartialRequest& request, api::SyncerResponse* response) {
  return Call("partial", request, response);
}

bool API::ZeroPartial(const api::PartialRequest& request, api::SyncerResponse* response) {
  return Call("zero-partial", request, response);
}

bool API::Update(const api::UpdateRequest& request, api::SyncerResponse* response) {
  return Call("update", request, response);
}

bool API::ZeroUpdate(const api::UpdateRequest& request, api::SyncerResponse* response) {
  return Call("zero-update", request, response);
}

bool API::ChecksumFilter(const api::ChecksumRequest& request, api::SyncerResponse* response) {
  return Call("checksum-filter", request, response);
}

bool API::Checksum(const api::ChecksumRequest& request, api::SyncerResponse* response) {
  return Call("checksum", request, response);
}

bool API::SavePayloads(const api::SavePayloadsRequest& request, api::SyncerResponse* response,
                       int* status_code) {
  return Call("save-payloads", request, response, request.compress_request(), status_code);
}

bool API::Backlog(const api::BacklogRequest& request, api::SyncerResponse* response) {
  return Call("backlog", request, response);
}

bool API::GetParcels(const api::GetParcelsRequest& request, api::SyncerResponse* response) {
  return Call("get-parcels", request, response);
}

bool API::GetObject(const api::ObjectRequest& request, api::ObjectResponse* response) {
  return Call("get-object", request, response);
}

bool API::LoadObject(const api::ObjectRequest& request, api::ObjectResponse* response) {
  return Call("load-object", request, response);
}

bool API::LoadWorkgroupData(const api::LoadWorkgroupDataRequest& request,
                            api::SyncerResponse* response) {
  return Call("load-workgroup-data", request, response);
}

bool API::LoadUserData(const api::LoadUserDataRequest& request, api::SyncerResponse* response) {
  return Call("load-user-data", request, response);
}

bool API::RestoreVersion(const api::RestoreVersionRequest& request, api::SyncerResponse* response) {
  return Call("restore-version", request, response);
}

bool API::RestoreVersionFromHash(const api::RestoreVersionFromHashRequest& request,
                                 api::SyncerResponse* response) {
  return Call("restore-version-from-hash", request, response);
}

bool API::LoadDocumentVersion(const api::LoadDocumentVersionRequest& request,
                              api::LoadDocumentVersionResponse* response) {
  return Call("load-document-version", request, response);
}

bool API::LoadDocumentVersionHistory(const api::LoadDocumentVersionHistoryRequest& request,
                                     api::LoadDocumentVersionHistoryResponse* response) {
  return Call("load-document-version-history", request, response);
}

bool API::RefetchFormulaImports(const api::RefetchFormulaImportsRequest& request,
                                api::RefetchFormulaImportsResponse* response) {
  return Call("refetch-formula-imports", request, response);
}

bool API::UpdateSpreadsheetLink(const api::UpdateSpreadsheetLinkRequest& request,
                                api::UpdateSpreadsheetLinkResponse* response) {
  return Call("update-spreadsheet-link", request, response);
}

bool API::RecoverThread(const api::RecoverThreadRequest& request,
                        api::RecoverThreadResponse* response) {
  return Call("recover-thread", request, response);
}

bool API::WipeoutThread(const api::WipeoutThreadRequest& request, api::SyncerResponse* response) {
  return Call("wipeout-thread", request, response);
}

bool API::UpdateThreadInsights(const api::UpdateThreadInsightsRequest& request,
                               api::GenericResponse* response) {
  return Call("update-thread-insights", request, response);
}

bool API::GetThreadInsights(const api::GetThreadInsightsRequest& request,
                            api::GetThreadInsightsResponse* response) {
  return Call("get-thread-insights", request, response);
}

bool API::PerformZoomAction(const api::PerformZoomActionRequest& request,
                            api::PerformZoomActionResponse* response) {
  return Call("perform-zoom-action", request, response);
}

bool API::MoveFolder(const api::MoveFolderRequest& request, api::SyncerResponse* response) {
  return Call("move-folder", request, response);
}

bool API::ConvertFolderToWorkgroup(const api::ConvertFolderToWorkgroupRequest& request,
                                   api::SyncerResponse* response) {
  return Call("convert-folder-to-workgroup", request, response);
}

bool API::UpdateWorkgroupChatThread(const api::UpdateWorkgroupChatThreadRequest& request,
                                    api::SyncerResponse* response) {
  return Call("update-workgroup-chat-thread", request, response);
}

bool API::RequestAccess(const api::AccessRequest& request, api::GenericResponse* response) {
  return Call("request-access", request, response);
}

bool API::ResolveInviteLink(const api::ResolveInviteLinkRequest& request,
                            api::ResolveInviteLinkResponse* response) {
  return Call("resolve-invite-link", request, response);
}

bool API::CanExternallyShare(const api::CanShareRequest& request, api::CanShareResponse* response) {
  return Call("can-externally-share", request, response);
}

bool API::Account(const api::AccountRequest& request, api::AccountResponse* response) {
  return Call("account", request, response);
}

bool API::Invite(const api::InviteRequest& request, api::InviteResponse* response) {
  return Call("invite", request, response);
}

bool API::ImportServiceAddressBook(const api::ImportServiceAddressBookRequest& request,
                                   api::ImportAddressBookResponse* response) {
  return Call("import-service-address-book", request, response);
}

bool API::AddContacts(const api::AddContactsRequest& request, api::AddContactsResponse* response) {
  return Call("add-contacts", request, response);
}

bool API::Search(const api::SearchRequest& request, api::SearchResponse* response) {
  return Call("search", request, response);
}

bool API::RecordSearchFeedback(const api::RecordSearchFeedbackRequest& request,
                               api::SyncerResponse* response) {
  return Call("record-search-feedback", request, response);
}

bool API::GetSearchFeedback(const api::GetSearchFeedbackRequest& request,
                            api::GetSearchFeedbackResponse* response) {
  return Call("get-search-feedback", request, response);
}

bool API::ElementLeaveFeedback(const api::ElementLeaveFeedbackRequest& request,
                               api::SyncerResponse* response) {
  return Call("element-leave-feedback", request, response);
}

bool API::RecordMetrics(const api::RecordMetricsRequest& request, api::GenericResponse* response) {
  return Call("metrics", request, response);
}

bool API::RefreshRecordLinks(const api::RefreshRecordLinksRequest& request,
                             api::SyncerResponse* response) {
  return Call("refresh-record-links", request, response);
}

bool API::GetOrbisphereRecordsRaw(const api::GetOrbisphereRecordsRawRequest& request,
                                  api::GetOrbisphereRecordsRawResponse* response) {
  return Call("get-orbisphere-records-raw", request, response);
}

bool API::CreateOrbisphereRecordSubscription(
    const api::CreateOrbisphereRecordSubscriptionRequest& request,
    api::CreateOrbisphereRecordSubscriptionResponse* response) {
  return Call("create-orbisphere-record-subscription", request, response);
}

bool API::UpdateOrbisphereRecordSubscription(
    const api::UpdateOrbisphereRecordSubscriptionRequest& request,
    api::UpdateOrbisphereRecordSubscriptionResponse* response) {
  return Call("update-orbisphere-record-subscription", request, response);
}

bool API::UpdateObspRecords(const api::UpdateObspRecordsRequest& request,
                            api::SyncerResponse* response) {
  return Call("update-obsp-records", request, response);
}

bool API::QuantifyOrbisphereRecordSpace(const api::QuantifyOrbisphereRecordSpaceRequest& request,
                                        api::QuantifyOrbisphereRecordSpaceResponse* response) {
  return Call("quantify-orbisphere-record-space", request, response);
}

}  // namespace syncer
