#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test {

// A server on loopback that answers every request with the same bytes, written as they are: for
// answers that a real server would not send, cut short or held. It reads the head of each request,
// and the body that its Content-Length announces, writes `says`, then `then` after `pause` if it
// is not empty, and then ends the connection as `end` says. Over TLS it answers no handshake.
class RawHttpServer {
 public:
  enum class End {
    HOLD,   // Says nothing more until the server is destroyed.
    CLOSE,  // Closes the connection.
    RESET,  // Resets it.
  };
  struct Script {
    std::string says = "";
    std::chrono::milliseconds pause{};
    std::string then = "";
    End end = End::HOLD;
  };

  explicit RawHttpServer(Script script);
  ~RawHttpServer();

  // Without a trailing "/".
  std::string url(const char* scheme = "http") const;

 private:
  using Clock = std::chrono::steady_clock;

  struct Connection {
    int socket;
    std::string request;
    bool answered = false;
    // When `then` is due.
    std::optional<Clock::time_point> then_at = std::nullopt;
  };

  void Serve();
  // Reads what has arrived; false once the connection is done with.
  bool Read(Connection* connection);
  // Writes `text`; false once the connection is done with.
  bool Write(Connection* connection, const std::string& text);

  const Script script_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::string port_;
  std::thread thread_;
};

}  // namespace test
