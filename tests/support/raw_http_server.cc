/*
 * Plays a script over bare sockets, on one thread that polls a stop pipe, the listener and the
 * open connections. Read gathers bytes until IsWhole finds the request complete, then answers
 * through Write, or sends the first part itself and sets `then_at`, when Serve has Write send the
 * rest. Both return false once they have closed the socket, and Serve then drops the connection.
 */
#include "tests/support/raw_http_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

namespace test {
namespace {

// The length of the body that follows a request's head, from its Content-Length line.
std::size_t BodyLength(std::string_view head) {
  // The leading line break ties the match to the start of a line, so a longer header name that
  // ends the same way does not match.
  constexpr std::string_view NAME = "\r\ncontent-length:";
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;
       at = head.find("\r\n", at + 2)) {
    if (strncasecmp(head.data() + at, NAME.data(), NAME.size()) != 0) continue;
    std::string_view value = head.substr(at + NAME.size());
    // For a value of nothing but spaces the search gives npos, which min cuts to the size, as
    // remove_prefix must not pass the end.
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    std::size_t length = 0;
    std::from_chars(value.data(), value.data() + value.size(), length);
    return length;
  }
  return 0;
}

// Whether the whole of a request, head and body, is in `request`.
bool IsWhole(std::string_view request) {
  const std::size_t head_end = request.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return false;
  // Keeps the last header's line break. "GET / HTTP/1.1" ends at 14, so its head is 16 bytes and
  // the request is whole at 14 + 4 + 0 = 18.
  const std::string_view head = request.substr(0, head_end + 2);
  return request.size() >= head_end + 4 + BodyLength(head);
}

}  // namespace

RawHttpServer::RawHttpServer(Script script) : script_(std::move(script)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0 here, so the kernel picks a free one, which getsockname reads back.
  EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(listen(listener_, 8), 0);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = std::to_string(ntohs(address.sin_port));
  EXPECT_EQ(pipe(stop_), 0);
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  // Closing the writing end makes poll report a hang-up on the reading end, which ends Serve. The
  // other descriptors stay open until the join, as the thread still polls them.
  close(stop_[1]);
  thread_.join();
  close(stop_[0]);
  close(listener_);
}

std::string RawHttpServer::url(const char* scheme) const {
  return scheme + ("://127.0.0.1:" + port_);
}

void RawHttpServer::Serve() {
  std::vector<Connection> connections;
  for (;;) {
    // These two come first, so connection i is at polled[i + 2].
    std::vector<pollfd> polled = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    std::optional<Clock::time_point> due;
    for (const Connection& c : connections) {
      polled.push_back({c.socket, POLLIN, 0});
      if (c.then_at && (!due || *c.then_at < *due)) due = c.then_at;
    }
    // Rounded up, so that poll does not return just before the time and spin: 2.3 ms left waits 3
    // ms.
    const auto wait = due ? std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now())
                          : std::chrono::milliseconds(-1);
    poll(polled.data(), polled.size(), due ? std::max<int>(0, wait.count()) : -1);
    if (polled[0].revents) break;

    std::vector<Connection> open;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      bool keep = true;
      if (c.then_at && *c.then_at <= Clock::now()) {
        c.then_at.reset();
        keep = Write(&c, script_.then);
      }
      if (keep && polled[i + 2].revents) keep = Read(&c);
      if (keep) open.push_back(std::move(c));
    }
    connections = std::move(open);
    // Added only after the loop above, since a new connection has no entry in this round's
    // `polled`.
    if (polled[1].revents) connections.push_back({accept(listener_, nullptr, nullptr), ""});
  }
  for (const Connection& c : connections) close(c.socket);
}

bool RawHttpServer::Read(Connection* c) {
  char buffer[4096];
  const ssize_t got = read(c->socket, buffer, sizeof buffer);
  // Zero means that the client has closed its side, a negative result that the read failed.
  if (got <= 0) {
    close(c->socket);
    return false;
  }
  if (c->answered) return true;  // Dropped.
  c->request.append(buffer, static_cast<std::size_t>(got));
  if (!IsWhole(c->request)) return true;
  c->answered = true;
  if (!script_.then.empty()) {
    c->then_at = Clock::now() + script_.pause;
    EXPECT_EQ(write(c->socket, script_.says.data(), script_.says.size()),
              static_cast<ssize_t>(script_.says.size()));
    return true;
  }
  return Write(c, script_.says);
}

bool RawHttpServer::Write(Connection* c, const std::string& text) {
  EXPECT_EQ(write(c->socket, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  if (script_.end == End::HOLD) return true;
  if (script_.end == End::RESET) {
    // Lingering for zero seconds makes close send a reset in place of an orderly end.
    const linger abort = {.l_onoff = 1, .l_linger = 0};
    setsockopt(c->socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  close(c->socket);
  return false;
}

}  // namespace test
