#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "proto/api.pb.h"

namespace syncer {

class Delegate;

// The engine's view of the service: one operation per endpoint, over a transport that a subclass
// supplies. Thread-safe; it must outlive every call that is made on it.
//
// An endpoint operation blocks for the length of its exchange, and is never retried. It returns
// true if the service answered with status 200 and the answer parsed, whatever `error` the answer
// holds. After false, the response must not be used. The request is sent with this device's
// description in place of its own.
class API {
 public:
  API(const API&) = delete;
  API& operator=(const API&) = delete;
  virtual ~API() = default;

  // What the body of a failed answer says about the session's token.
  static proto::api::SignOutReason::Code GetSignOutReason(std::string_view response_data);

  // A transport to the same service that is stopped and resumed on its own.
  virtual std::unique_ptr<API> Copy() const = 0;

  // Fails every call in flight at once, and every new one until ResumeAcceptingRequests.
  virtual void StopAcceptingRequests() = 0;
  virtual void ResumeAcceptingRequests() = 0;

  // Fetches a payload from a URL that the service has named: by https if it names no scheme, and
  // never by a scheme other than http and https.
  virtual bool DownloadBulkPayload(const std::string& url, Payload* payload) = 0;
  // Fetches an element's resource into a new file. The file appears whole or not at all, and one
  // that exists is never replaced.
  virtual bool CdnDownloadHashToPath(const std::string& hash, const std::string& path) = 0;

  // Keeping in step.
  bool Partial(const proto::api::PartialRequest& request, proto::api::SyncerResponse* response);
  bool ZeroPartial(const proto::api::PartialRequest& request, proto::api::SyncerResponse* response);
  bool Update(const proto::api::UpdateRequest& request, proto::api::SyncerResponse* response);
  bool ZeroUpdate(const proto::api::UpdateRequest& request, proto::api::SyncerResponse* response);
  bool ChecksumFilter(const proto::api::ChecksumRequest& request,
                      proto::api::SyncerResponse* response);
  bool Checksum(const proto::api::ChecksumRequest& request, proto::api::SyncerResponse* response);
  // `status_code`, which may be null, is as for ApiCall.
  bool SavePayloads(const proto::api::SavePayloadsRequest& request,
                    proto::api::SyncerResponse* response, int* status_code);
  bool Backlog(const proto::api::BacklogRequest& request, proto::api::SyncerResponse* response);
  bool GetParcels(const proto::api::GetParcelsRequest& request,
                  proto::api::SyncerResponse* response);
  bool GetObject(const proto::api::ObjectRequest& request, proto::api::ObjectResponse* response);
  bool LoadObject(const proto::api::ObjectRequest& request, proto::api::ObjectResponse* response);
  bool LoadWorkgroupData(const proto::api::LoadWorkgroupDataRequest& request,
                         proto::api::SyncerResponse* response);
  bool LoadUserData(const proto::api::LoadUserDataRequest& request,
                    proto::api::SyncerResponse* response);

  // Documents and threads.
  bool RestoreVersion(const proto::api::RestoreVersionRequest& request,
                      proto::api::SyncerResponse* response);
  bool RestoreVersionFromHash(const proto::api::RestoreVersionFromHashRequest& request,
                              proto::api::SyncerResponse* response);
  bool LoadDocumentVersion(const proto::api::LoadDocumentVersionRequest& request,
                           proto::api::LoadDocumentVersionResponse* response);
  bool LoadDocumentVersionHistory(const proto::api::LoadDocumentVersionHistoryRequest& request,
                                  proto::api::LoadDocumentVersionHistoryResponse* response);
  bool RefetchFormulaImports(const proto::api::RefetchFormulaImportsRequest& request,
                             proto::api::RefetchFormulaImportsResponse* response);
  bool UpdateSpreadsheetLink(const proto::api::UpdateSpreadsheetLinkRequest& request,
                             proto::api::UpdateSpreadsheetLinkResponse* response);
  bool RecoverThread(const proto::api::RecoverThreadRequest& request,
                     proto::api::RecoverThreadResponse* response);
  bool WipeoutThread(const proto::api::WipeoutThreadRequest& request,
                     proto::api::SyncerResponse* response);
  bool UpdateThreadInsights(const proto::api::UpdateThreadInsightsRequest& request,
                            proto::api::GenericResponse* response);
  bool GetThreadInsights(const proto::api::GetThreadInsightsRequest& request,
                         proto::api::GetThreadInsightsResponse* response);
  bool PerformZoomAction(const proto::api::PerformZoomActionRequest& request,
                         proto::api::PerformZoomActionResponse* response);

  // Folders, workgroups and sharing.
  bool MoveFolder(const proto::api::MoveFolderRequest& request,
                  proto::api::SyncerResponse* response);
  bool ConvertFolderToWorkgroup(const proto::api::ConvertFolderToWorkgroupRequest& request,
                                proto::api::SyncerResponse* response);
  bool UpdateWorkgroupChatThread(const proto::api::UpdateWorkgroupChatThreadRequest& request,
                                 proto::api::SyncerResponse* response);
  bool RequestAccess(const proto::api::AccessRequest& request,
                     proto::api::GenericResponse* response);
  bool ResolveInviteLink(const proto::api::ResolveInviteLinkRequest& request,
                         proto::api::ResolveInviteLinkResponse* response);
  bool CanExternallyShare(const proto::api::CanShareRequest& request,
                          proto::api::CanShareResponse* response);

  // Accounts and contacts.
  bool Account(const proto::api::AccountRequest& request, proto::api::AccountResponse* response);
  bool Invite(const proto::api::InviteRequest& request, proto::api::InviteResponse* response);
  bool ImportServiceAddressBook(const proto::api::ImportServiceAddressBookRequest& request,
                                proto::api::ImportAddressBookResponse* response);
  bool AddContacts(const proto::api::AddContactsRequest& request,
                   proto::api::AddContactsResponse* response);

  // Search, feedback and metrics.
  bool Search(const proto::api::SearchRequest& request, proto::api::SearchResponse* response);
  bool RecordSearchFeedback(const proto::api::RecordSearchFeedbackRequest& request,
                            proto::api::SyncerResponse* response);
  bool GetSearchFeedback(const proto::api::GetSearchFeedbackRequest& request,
                         proto::api::GetSearchFeedbackResponse* response);
  bool ElementLeaveFeedback(const proto::api::ElementLeaveFeedbackRequest& request,
                            proto::api::SyncerResponse* response);
  bool RecordMetrics(const proto::api::RecordMetricsRequest& request,
                     proto::api::GenericResponse* response);

  // CRM records.
  bool RefreshRecordLinks(const proto::api::RefreshRecordLinksRequest& request,
                          proto::api::SyncerResponse* response);
  bool GetOrbisphereRecordsRaw(const proto::api::GetOrbisphereRecordsRawRequest& request,
                               proto::api::GetOrbisphereRecordsRawResponse* response);
  bool CreateOrbisphereRecordSubscription(
      const proto::api::CreateOrbisphereRecordSubscriptionRequest& request,
      proto::api::CreateOrbisphereRecordSubscriptionResponse* response);
  bool UpdateOrbisphereRecordSubscription(
      const proto::api::UpdateOrbisphereRecordSubscriptionRequest& request,
      proto::api::UpdateOrbisphereRecordSubscriptionResponse* response);
  bool UpdateObspRecords(const proto::api::UpdateObspRecordsRequest& request,
                         proto::api::SyncerResponse* response);
  bool QuantifyOrbisphereRecordSpace(
      const proto::api::QuantifyOrbisphereRecordSpaceRequest& request,
      proto::api::QuantifyOrbisphereRecordSpaceResponse* response);

 protected:
  // `delegate` is borrowed.
  API(Delegate* delegate, std::string base_url, std::string oauth_token, std::string cdn_base_url);

  // Overwrites `device` with the description of this device.
  virtual void FillDeviceVersion(proto::api::DeviceVersion* device) = 0;

  // Sends a serialized request to the endpoint `call` and parses the answer. `compress` allows the
  // body to be compressed. `status_code`, if not null, receives the HTTP status, or 0 if no whole
  // answer came; it is left alone if the transport is stopped.
  virtual bool ApiCall(std::string_view call, std::string request_data,
                       google::protobuf::Message* response, bool compress, int* status_code) = 0;

  Delegate* const delegate_;
  const std::string base_url_;
  const std::string oauth_token_;
  const std::string cdn_base_url_;

 private:
  template <typename Request>
  std::string Serialize(const Request& request);

  template <typename Request>
  bool Call(std::string_view endpoint, const Request& request, google::protobuf::Message* response,
            bool compress = false, int* status_code = nullptr);
};

}  // namespace syncer
