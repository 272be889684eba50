// One blocking HTTP exchange. Thread-safe.
//
// Safe while the process exits: from then on a new exchange fails at once, one in flight breaks off
// within a second or so, and the exit waits for those a few seconds at most, so that none is still
// at work when the TLS library frees its state. The child of a fork starts with no exchange in
// flight.
//
// Certificates and host names are always verified. No cookies are kept, and no signals are used.
// Connections are kept for later exchanges, and the system's proxy settings apply.

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url.h"

namespace platform {

struct HttpCall {
  std::string method;
  Url url;
  std::string user_agent;
  // Lines of the form "Name: value". Only the agent and what the protocol needs are added.
  std::vector<std::string> headers;
  // Borrowed for the length of the exchange.
  std::string_view body;
  // For each request, until its connection is open, a proxy's tunnel and TLS included.
  std::chrono::milliseconds connect_timeout;
  // Three bounds on time hold over the whole exchange, its redirects included (see ExchangeWatch).
  //
  // Each request, the first and those of its redirects, once it has gone whole, waits for the
  // first byte of its answer while the service thinks; the wait breaks off once it has lasted
  // `first_byte_timeout`, and the pace does not count during it. An interim answer (100 Continue,
  // 102 Processing, 103 Early Hints) is no answer: the wait goes on through it, and once one has
  // come, only the whole status line of the answer that follows ends the wait. So does the first
  // whole line of the answer's head after a body that libcurl sends on its own, behind the head
  // (one of 64 KiB or more).
  std::chrono::milliseconds first_byte_timeout;
  // Otherwise, while the connections open and the requests are sent, and from the first byte of
  // each answer on, a transfer that moves fewer than `lowest_rate` bytes a second, up and down
  // together, within some stretch of `slow_window` breaks off: one that stands still, and one that
  // drips, evenly or in bursts. The stretch is judged whole, at most a second or two after it ends
  // (see SlowTransferWatch); the waits do not count in it, and a redirect starts none anew: a
  // service that drips each of its redirects breaks off as one that drips once.
  std::uint32_t lowest_rate;
  std::chrono::seconds slow_window;
  // However it moves, the whole exchange breaks off once it has taken this long. So a service
  // that stands still breaks the exchange off after a `first_byte_timeout` for each of its
  // requests and a `slow_window`, at most, and a second or two; one that keeps just above the
  // rate only at this bound.
  std::chrono::milliseconds longest_exchange;
  // Bounds on the answer's body: as it arrives, and with its content encoding removed. An answer
  // that passes either breaks off as soon as it does. The one content encoding taken is gzip, and
  // a body in it is whole only where its stream ends: one in another, or whose stream is damaged
  // or goes on past its end, fails as a bad content encoding. A transfer coding other than chunked
  // is taken as a content encoding is: gzip in one of them, and not in both.
  std::uint64_t max_received_bytes;
  std::size_t max_body_bytes;
  // Once another thread sets it, the exchange breaks off at libcurl's next call back, which comes
  // at least once a second. Borrowed for the length of the exchange; null for one that is never
  // cancelled.
  const std::atomic<bool>* cancelled = nullptr;
};

struct HttpAnswer {
  enum class Bound {
    NONE,
    // The bounds on time of the call; `error` says timed out.
    CONNECTION,
    FIRST_BYTE,
    PACE,
    DEADLINE,
    // A redirect past the last one followed, which is itself the answer: `error` is 0.
    REDIRECTS,
  };

  // Not 0 if the exchange broke off: libcurl's code for the cause. One that passed a bound on time
  // fails as timed out, and one that was cancelled or that the exit broke off as aborted.
  int error = 0;
  // Set, with `error`, if the body passed a bound of the call.
  bool too_large = false;
  // Set, with `error`, if the body's gzip stream stopped short of its end, its trailer included,
  // where the body itself came whole.
  bool gzip_unended = false;
  // The bound of the call, other than those on the body, that ended the exchange.
  Bound passed = Bound::NONE;
  // 0 if no status line arrived, other than an interim answer's. An answer that switches to
  // another protocol (101) ends with its head, which is all of it that speaks HTTP.
  int status = 0;
  // With its content encoding removed. After an error, what had arrived.
  std::string body;
};

// A redirect or two is what moving a service, or handing a download to a store of files, takes.
// More is a loop, and each one may hold the exchange for as long as the service may think.
constexpr int MAX_REDIRECTS_ = 5;

// Follows up to MAX_REDIRECTS_ redirects; a redirect that is not followed is itself the answer.
HttpAnswer HttpExchange(HttpCall call);

// libcurl's own words for an HttpAnswer's `error`, the same for every call: they never quote the
// call's URL or anything else of it.
const char* DescribeError(int error);

// Turns `call` into the one that a redirect asks for, or returns false if it must not be followed.
// A call never goes from https to http, and never takes its Authorization line to another server.
bool ApplyRedirect(int status, const std::string& location, HttpCall* call);

}  // namespace platform
