#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "syncer/core/base/mutex.h"

namespace syncer {

// One HTTP exchange whose caller can be released at any moment. The exchange runs on a thread that
// nobody joins, which keeps the object alive: once cancelled it breaks off at libcurl's next call
// back, within a second or so, unheard, and the thread lets go of what it held.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
 public:
  // Lines of the form "Name: value".
  using Headers = std::vector<std::string>;

  static std::shared_ptr<HttpRequest> Create(std::string method, std::string url,
                                             std::string user_agent, Headers headers,
                                             std::string request_data);

  // Runs the exchange and waits until it ends or is cancelled. Call it once. True only for status
  // 200. `response_data` must be empty. It receives the body of an answer that came whole, a
  // failed one's too, and stays empty if none did: the part of an answer that broke off is no
  // word of the service's. `status_code`, if not null, receives the status, or 0 if no whole
  // answer came. A body that
  // grows far past any real answer breaks the exchange off, and it fails. So does an exchange
  // whose answer has not begun a minute after its request was sent; one that moves less than half
  // a kilobyte a second within some minute, not counting that wait, redirects and all; and any
  // that takes an hour.
  bool Execute(std::string* response_data, int* status_code);

  // Makes Execute fail at once, with an empty body, and breaks the exchange off. Any thread may
  // call it, at any time.
  void Cancel();

 private:
  HttpRequest(std::string method, std::string url, std::string user_agent, Headers headers,
              std::string request_data);

  void ExecuteOnThread();
  bool DoExecute(std::string* response_data, int* status_code) const;

  const std::string method_;
  const std::string url_;
  // Without what the URL may hold in secret.
  const std::string logged_url_;
  const std::string user_agent_;
  const Headers headers_;
  const std::string request_data_;
  // Read by the exchange at each of libcurl's call backs.
  std::atomic<bool> cancelled_ = false;

  Mutex mutex_;  // Guards the members below. No other lock is taken under it.
  CondVar signal_{&mutex_};
  bool done_ = false;
  bool result_ = false;
  std::string response_data_;
  int status_code_ = 0;
};

}  // namespace syncer
