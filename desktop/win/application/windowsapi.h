#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "syncer/app/api/api.h"
#include "syncer/app/api/api_windows_http.h"
#include "syncer/core/base/mutex.h"

namespace syncer {

// The transport of the service's API: each call is one HTTP exchange that carries the session's
// token. When a failed answer says that the token is no good, the delegate is told, on the calling
// thread: only an answer that came whole, with a status other than 200, can say so, and an
// exchange that broke off says nothing. Thread-safe. Destruction cancels nothing.
class WindowsAPI final : public API {
 public:
  // Fills an empty message with the description of this device. Called on any thread.
  using DescribeDevice = std::function<void(proto::api::DeviceVersion*)>;

  // `delegate` is borrowed, also by every copy.
  WindowsAPI(Delegate* delegate, std::string base_url, std::string oauth_token,
             std::string cdn_base_url, std::string user_agent, DescribeDevice describe_device);

  std::unique_ptr<API> Copy() const override;
  void StopAcceptingRequests() override;
  void ResumeAcceptingRequests() override;
  bool DownloadBulkPayload(const std::string& url, Payload* payload) override;
  bool CdnDownloadHashToPath(const std::string& hash, const std::string& path) override;

 private:
  void FillDeviceVersion(proto::api::DeviceVersion* device) override;
  bool ApiCall(std::string_view call, std::string request_data, google::protobuf::Message* response,
               bool compress, int* status_code) override;

  // An exchange that carries the token, and whose answer is a message.
  bool ExecuteRequest(const char* method, const std::string& url, std::string request_data,
                      google::protobuf::Message* response, bool compress, int* status_code);
  // An exchange that StopAcceptingRequests can cancel or refuse.
  bool DoFetch(const char* method, const std::string& url, const HttpRequest::Headers& headers,
               std::string request_data, std::string* response_data, int* status_code);

  const std::string user_agent_;
  const DescribeDevice describe_device_;
  const HttpRequest::Headers cdn_headers_;
  const HttpRequest::Headers api_headers_;
  const HttpRequest::Headers api_gzip_headers_;

  Mutex mutex_;  // Guards the members below. Taken before a request's own lock.
  bool accepting_requests_ = true;
  std::set<std::shared_ptr<HttpRequest>> requests_;
};

}  // namespace syncer
