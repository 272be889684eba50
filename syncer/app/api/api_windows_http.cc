#include "syncer/app/api/api_windows_http.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/http.h"
#include "platform/threads.h"
#include "platform/url.h"
#include "syncer/core/base/log.h"

namespace syncer {
namespace {

constexpr std::chrono::seconds CONNECT_TIMEOUT_{30};
// The service may think for a while before it answers, as it works out a large answer: a minute
// is more than an honest think takes, and until the answer's first byte the pace does not count.
constexpr std::chrono::seconds FIRST_BYTE_TIMEOUT_{60};
// Otherwise an exchange that moves fewer bytes than this rate asks of a minute, within any minute,
// breaks off: one that stands still, and one that drips, evenly or in bursts. The slowest mobile
// links still carry some kilobytes a second, and a drip a few bytes.
constexpr std::uint32_t LOWEST_RATE_ = 512;  // Bytes a second.
constexpr std::chrono::seconds SLOW_WINDOW_{60};
// However it moves. Within it 64 MiB, more than the service sends at once, go at 20 KB a second.
constexpr std::chrono::hours LONGEST_EXCHANGE_{1};
// Every answer comes this way: the service's, bulk payloads from any host, and element resources.
// For many years protobuf's readers refused a message beyond 64 MiB by default, so that services
// keep their answers far below it, and four times that leaves ample room; while the body, with the
// room that its string grows into and the message read from it, stays well under a gigabyte.
constexpr std::size_t LARGEST_BODY_ = 256 << 20;
// A body arrives no larger than it is kept, unless it inflates to less than its size: such a
// stream would hold the exchange for as long as it flows.
constexpr std::uint64_t LARGEST_RECEIVED_BODY_ = LARGEST_BODY_;
constexpr std::size_t LONGEST_HOST_OR_PATH_ = 255;  // The query does not count.
constexpr int HTTP_OK_ = 200;
constexpr int SWITCHING_PROTOCOLS_ = 101;

// Why an exchange broke off at a bound on its time or its redirects; empty for any other cause.
std::string BoundPassed(platform::HttpAnswer::Bound bound) {
  using enum platform::HttpAnswer::Bound;
  switch (bound) {
    case NONE:
      break;
    case CONNECTION:
      return "no connection within " + std::to_string(CONNECT_TIMEOUT_.count()) + " s";
    case FIRST_BYTE:
      return "no answer began within " + std::to_string(FIRST_BYTE_TIMEOUT_.count()) +
             " s of the request";
    case PACE:
      return "fewer than " + std::to_string(LOWEST_RATE_) + " bytes a second moved within " +
             std::to_string(SLOW_WINDOW_.count()) + " s";
    case DEADLINE:
      return "not done within " + std::to_string(LONGEST_EXCHANGE_.count()) + " h";
    case REDIRECTS:
      return "redirected more than " + std::to_string(platform::MAX_REDIRECTS_) + " times";
  }
  return {};
}

std::optional<platform::Url> CrackUrl(const std::string& text) {
  int error = ENAMETOOLONG;
  std::optional<platform::Url> url = platform::Url::Parse(text, &error);
  if (url && url->host.size() <= LONGEST_HOST_OR_PATH_ &&
      url->path.size() <= LONGEST_HOST_OR_PATH_) {
    return url;
  }
  LOG(ERROR) << "InternetCrackUrl failed (" << error << ") in cracking "
             << platform::UrlForTheLog(text);
  return std::nullopt;
}

}  // namespace

std::shared_ptr<HttpRequest> HttpRequest::Create(std::string method, std::string url,
                                                 std::string user_agent, Headers headers,
                                                 std::string request_data) {
  return std::shared_ptr<HttpRequest>(new HttpRequest(std::move(method), std::move(url),
                                                      std::move(user_agent), std::move(headers),
                                                      std::move(request_data)));
}

HttpRequest::HttpRequest(std::string method, std::string url, std::string user_agent,
                         Headers headers, std::string request_data)
    : method_(std::move(method)),
      url_(std::move(url)),
      logged_url_(platform::UrlForTheLog(url_)),
      user_agent_(std::move(user_agent)),
      headers_(std::move(headers)),
      request_data_(std::move(request_data)) {}

bool HttpRequest::Execute(std::string* response_data, int* status_code) {
  CHECK(response_data);
  CHECK(response_data->empty());
  if (!platform::RunOnDetachedThread([self = shared_from_this()] { self->ExecuteOnThread(); })) {
    LOG(ERROR) << method_ << " " << logged_url_ << " failed: " << EAGAIN;
    Cancel();
  }

  const Lock lock(&mutex_);
  while (!done_) signal_.Wait();
  if (status_code) *status_code = status_code_;
  response_data->swap(response_data_);
  return result_;
}

void HttpRequest::Cancel() {
  cancelled_ = true;
  const Lock lock(&mutex_);
  done_ = true;
  result_ = false;
  response_data_.clear();
  signal_.notify_all();
}

void HttpRequest::ExecuteOnThread() {
  std::string body;
  int status = 0;
  const bool ok = DoExecute(&body, &status);

  const Lock lock(&mutex_);
  if (done_) return;  // Cancelled, and the caller may not have woken yet.
  done_ = true;
  result_ = ok;
  response_data_ = std::move(body);
  status_code_ = status;
  signal_.notify_all();
}

bool HttpRequest::DoExecute(std::string* response_data, int* status_code) const {
  CHECK(status_code);
  std::optional<platform::Url> url = CrackUrl(url_);
  if (!url) return false;
  LOG(INFO) << method_ << " " << logged_url_
            << (request_data_.empty() ? ""
                                      : " (" + std::to_string(request_data_.size()) + " bytes)");

  platform::HttpAnswer answer =
      platform::HttpExchange({.method = method_,
                              .url = std::move(*url),
                              .user_agent = user_agent_,
                              .headers = headers_,
                              .body = request_data_,
                              .connect_timeout = CONNECT_TIMEOUT_,
                              .first_byte_timeout = FIRST_BYTE_TIMEOUT_,
                              .lowest_rate = LOWEST_RATE_,
                              .slow_window = SLOW_WINDOW_,
                              .longest_exchange = LONGEST_EXCHANGE_,
                              .max_received_bytes = LARGEST_RECEIVED_BODY_,
                              .max_body_bytes = LARGEST_BODY_,
                              .cancelled = &cancelled_});
  // Nobody waits for a cancelled exchange, nor for what it says.
  if (cancelled_) return false;
  if (answer.too_large) {
    LOG(ERROR) << method_ << " " << logged_url_ << " failed: the answer passed " << LARGEST_BODY_
               << " bytes";
    return false;
  }
  // Only the URL asked for is logged: a redirect's may carry a token of its own.
  const std::string bound = BoundPassed(answer.passed);
  if (answer.error) {
    // Whether it passed a bound or broke off, and if so whether before or after its status line.
    const std::string cause = !bound.empty() ? bound
                              : answer.gzip_unended
                                  ? "the answer's gzip stream stopped short of its end"
                                  : platform::DescribeError(answer.error);
    LOG(ERROR) << method_ << " " << logged_url_ << " failed: " << answer.error << " (" << cause
               << (answer.status ? "; HTTP status: " + std::to_string(answer.status) : "") << ")";
    return false;
  }

  // Only an answer that came whole is the service's word; the part of one that broke off is not.
  *status_code = answer.status;
  *response_data = std::move(answer.body);
  if (answer.status == HTTP_OK_) return true;
  const std::string cause =
      answer.status == SWITCHING_PROTOCOLS_ ? "it switches to another protocol" : bound;
  LOG(ERROR) << method_ << " " << logged_url_ << " failed with HTTP status: " << answer.status
             << (cause.empty() ? "" : " (" + cause + ")");
  return false;
}

}  // namespace syncer
