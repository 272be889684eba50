/*
 * Carries the service's calls over HTTP and turns each answer into a message or a file. API calls
 * and bulk downloads go through ExecuteRequest, which adds the token, may gzip the body, parses
 * the answer and reports a rejected token to the delegate; CDN downloads skip it and carry no
 * token. Both paths meet in DoFetch, which lists each exchange in requests_ while it runs.
 * StopAcceptingRequests cancels what is listed there and has later exchanges refused until
 * ResumeAcceptingRequests.
 */
#include "desktop/win/application/windowsapi.h"

#include <optional>
#include <utility>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/gzip.h"
#include "platform/url.h"
#include "syncer/app/api/delegate.h"
#include "syncer/app/api/parsed_size.h"
#include "syncer/core/base/log.h"

namespace syncer {
namespace {

constexpr std::size_t LARGEST_UNCOMPRESSED_BODY_ = 1024;
constexpr char ACCEPT_GZIP_[] = "Accept-Encoding: gzip";

std::string Authorization(const std::string& token) { return "Authorization: Bearer " + token; }

bool IsSecure(const std::string& url) {
  const std::optional<platform::Url> parsed = platform::Url::Parse(url);
  return parsed && parsed->secure;
}

bool WriteFile(const std::string& path, const std::string& data) {
  platform::File file;
  if (file.Open(path, platform::File::Mode::REPLACE)) {
    LOG(ERROR) << "Failed to open file: " << path;
    return false;
  }
  // The platform calls return something truthy on failure. Close counts too, since a write error
  // may surface only then.
  if (file.Write(data) || file.Close()) {
    LOG(ERROR) << "Failed to write file: " << path;
    return false;
  }
  return true;
}

bool MoveIntoPlace(const std::string& temporary, const std::string& path) {
  if (!platform::RenameWithoutReplacing(temporary, path)) return true;
  LOG(ERROR) << "Couldn't rename '" << temporary << "' to '" << path << "'.";
  return false;
}

}  // namespace

// The headers are built from the base's oauth_token_, which is set before these members; the
// parameter of that name has been moved from by then.
WindowsAPI::WindowsAPI(Delegate* delegate, std::string base_url, std::string oauth_token,
                       std::string cdn_base_url, std::string user_agent,
                       DescribeDevice describe_device)
    : API(delegate, std::move(base_url), std::move(oauth_token), std::move(cdn_base_url)),
      user_agent_(std::move(user_agent)),
      describe_device_(std::move(describe_device)),
      cdn_headers_{ACCEPT_GZIP_},
      api_headers_{Authorization(oauth_token_), ACCEPT_GZIP_},
      api_gzip_headers_{Authorization(oauth_token_), ACCEPT_GZIP_, "Content-Encoding: gzip"} {}

// The copy has its own mutex and request set and starts out accepting, even if this object was
// stopped; stopping one leaves the other running.
std::unique_ptr<API> WindowsAPI::Copy() const {
  return std::make_unique<WindowsAPI>(delegate_, base_url_, oauth_token_, cdn_base_url_,
                                      user_agent_, describe_device_);
}

void WindowsAPI::StopAcceptingRequests() {
  const Lock lock(&mutex_);
  accepting_requests_ = false;
  for (const auto& request : requests_) request->Cancel();
  // Each DoFetch still holds its own reference, so clearing the set destroys no request that is
  // executing.
  requests_.clear();
}

void WindowsAPI::ResumeAcceptingRequests() {
  const Lock lock(&mutex_);
  accepting_requests_ = true;
}

bool WindowsAPI::DownloadBulkPayload(const std::string& url, Payload* payload) {
  const std::string scheme = platform::SchemeOf(url);
  if (!scheme.empty() && scheme != "http" && scheme != "https") {
    LOG(ERROR) << "Refusing to fetch a bulk payload by another scheme than http or https: "
               << platform::UrlForTheLog(url);
    return false;
  }
  // Plain http passes only when the service's own URL is not secure either, because ExecuteRequest
  // attaches the token.
  if (scheme == "http" && IsSecure(base_url_)) {
    LOG(ERROR) << "Refusing to send the session token in the clear to "
               << platform::UrlForTheLog(url);
    return false;
  }
  return ExecuteRequest("GET", scheme.empty() ? "https://" + url : url, {}, payload,
                        /*compress=*/false, nullptr);
}

bool WindowsAPI::CdnDownloadHashToPath(const std::string& hash, const std::string& path) {
  std::string data;
  if (!DoFetch("GET", cdn_base_url_ + "/" + hash, cdn_headers_, {}, &data, nullptr)) return false;

  // The data goes to a temporary name first, so a failed write never leaves a partial file at
  // `path`.
  const std::string temporary = path + ".tmp";
  if (WriteFile(temporary, data) && MoveIntoPlace(temporary, path)) return true;
  platform::RemoveFile(temporary);
  return false;
}

void WindowsAPI::FillDeviceVersion(proto::api::DeviceVersion* device) {
  device->Clear();
  describe_device_(device);
}

bool WindowsAPI::ApiCall(std::string_view call, std::string request_data,
                         google::protobuf::Message* response, bool compress, int* status_code) {
  return ExecuteRequest("PUT", base_url_ + "/2/" + std::string(call), std::move(request_data),
                        response, compress, status_code);
}

bool WindowsAPI::ExecuteRequest(const char* method, const std::string& url,
                                std::string request_data, google::protobuf::Message* response,
                                bool compress, int* status_code) {
  const HttpRequest::Headers* headers = &api_headers_;
  // A body of 1024 bytes goes as it is, one of 1025 is gzipped. Body and headers change together;
  // if Gzip yields nothing, both stay plain.
  if (compress && request_data.size() > LARGEST_UNCOMPRESSED_BODY_) {
    if (std::optional<std::string> compressed = platform::Gzip(request_data)) {
      request_data = std::move(*compressed);
      headers = &api_gzip_headers_;
    }
  }

  std::string answer;
  if (!DoFetch(method, url, *headers, std::move(request_data), &answer, status_code)) {
    // Empty unless the service answered whole, with a status other than 200.
    const auto reason = GetSignOutReason(answer);
    // DoFetch has released mutex_ by now, so the delegate may call StopAcceptingRequests from here
    // without deadlock.
    if (reason != proto::api::SignOutReason::VALID_TOKEN) delegate_->ClientShouldSignOut(reason);
    return false;
  }
  const BudgetedParse parse = ParseWithinBudget(answer, LARGEST_PARSED_ANSWER_, response);
  if (parse == BudgetedParse::TOO_LARGE) {
    LOG(ERROR) << method << " " << platform::UrlForTheLog(url) << " failed: the answer would pass "
               << LARGEST_PARSED_ANSWER_ << " bytes once parsed";
    return false;
  }
  // An answer that parses but lacks a required field is a failure too.
  if (parse == BudgetedParse::PARSED && response->IsInitialized()) return true;
  LOG(ERROR) << "Parsing response failed: " << answer.size();
  return false;
}

bool WindowsAPI::DoFetch(const char* method, const std::string& url,
                         const HttpRequest::Headers& headers, std::string request_data,
                         std::string* response_data, int* status_code) {
  const std::shared_ptr<HttpRequest> request =
      HttpRequest::Create(method, url, user_agent_, headers, std::move(request_data));
  {
    // Checking and listing under one lock leaves no gap: a request is either refused or visible to
    // StopAcceptingRequests.
    const Lock lock(&mutex_);
    if (!accepting_requests_) return false;
    requests_.insert(request);
  }
  // Runs without the lock, so that exchanges can overlap and another thread can cancel this one.
  const bool ok = request->Execute(response_data, status_code);

  const Lock lock(&mutex_);
  // Does nothing if StopAcceptingRequests has already emptied the set.
  requests_.erase(request);
  return ok;
}

}  // namespace syncer
