#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

// A real HTTP server on a free port of loopback, which serves until it is destroyed. Thread-safe.
class HttpServer {
 public:
  enum class Security { PLAIN, SELF_SIGNED };

  // `handler` answers every GET and PUT, on the server's threads. It sees bodies decompressed.
  explicit HttpServer(httplib::Server::Handler handler, Security security = Security::PLAIN);
  ~HttpServer();

  // Without a trailing "/".
  const std::string& url() const { return url_; }
  // Those that have reached the handler, in order.
  std::vector<httplib::Request> requests() const;

 private:
  const std::unique_ptr<httplib::Server> server_;
  std::string url_;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::vector<httplib::Request> requests_;
};

}  // namespace test
