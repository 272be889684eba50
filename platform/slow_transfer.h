// Tells a transfer that moves too little from one that is merely slow to start or uneven: it fails
// once some stretch of the window has carried fewer bytes than the lowest rate asks of it, however
// those bytes were spread. A drip in bursts, which lifts an average over a few seconds now and
// then, does not pass.
//
// Fed the running count of bytes moved whenever some move, and at least once a second. A stretch is
// judged as a whole at the first sample after it ends, and may be a six-hundredth of the window
// longer, and the time between two samples: what it carried is counted from the samples kept,
// which are that far apart. So it never fails a transfer that kept to the rate. Not thread-safe.

#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace platform {

class SlowTransferWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // A transfer that began at `start`, which must move `lowest_rate` bytes a second within every
  // stretch of `window`.
  SlowTransferWatch(std::uint32_t lowest_rate, std::chrono::seconds window,
                    Clock::time_point start);

  // Whether the stretch that ends at `now` has moved too little, with `moved` bytes moved since
  // the start. Never before a whole window has passed. `now` and `moved` never go back.
  bool TooSlow(Clock::time_point now, std::uint64_t moved);

 private:
  struct Sample {
    Clock::time_point time;
    std::uint64_t moved;
  };

  const std::uint64_t least_per_window_;
  const Clock::duration window_;
  const Clock::duration spacing_;
  // Oldest first, at least `spacing_` apart; the first is the latest one that lies a whole window
  // before the newest, once there is one.
  std::deque<Sample> samples_;
};

// Watches a whole HTTP exchange, its redirects included, for a service that keeps it waiting too
// long for an answer, or that moves too little.
//
// A service may think for a while before it answers, and so may the target of each redirect:
// each request, once it has been sent whole, waits for the first byte of its own answer, with a
// bound of its own, and the wait starts once. Otherwise the exchange keeps the pace of one
// SlowTransferWatch, whose time stands still while a request waits: while it connects and sends
// its requests, and from the first byte of each answer on, through every redirect, so that no
// hop starts it anew, and no wait costs it anything. Not thread-safe.
class ExchangeWatch {
 public:
  using Clock = SlowTransferWatch::Clock;
  enum class Verdict { GOES_ON, TOO_SLOW, NO_ANSWER };

  // An exchange that began at `start`, which must move `lowest_rate` bytes a second within every
  // stretch of `window`, and whose each request may wait `longest_wait` for the first byte of its
  // answer.
  ExchangeWatch(std::uint32_t lowest_rate, std::chrono::seconds window,
                std::chrono::milliseconds longest_wait, Clock::time_point start);

  // The request that a redirect asks for begins at `now`; it waits for its own answer.
  void Redirected(Clock::time_point now);
  // Whether the exchange must break off, at a sample taken at least once a second: with `moved`
  // bytes moved, up and down, since it began, over all its requests; `request_sent` once the
  // request in flight has been sent whole, and `answered` once the first byte of its answer has
  // arrived. `now` and `moved` never go back. An answer that proves to be an interim one is no
  // answer: `answered` may then be false again, and the request waits on, for what is left of
  // its wait; the time in between counts under the pace.
  Verdict Check(Clock::time_point now, std::uint64_t moved, bool request_sent, bool answered);

 private:
  // Ends the wait of the request in flight, if it waits.
  void StopWaiting(Clock::time_point now);

  const Clock::duration longest_wait_;
  // Sees the time of the exchange less its waits.
  SlowTransferWatch pace_;
  Clock::duration waited_ = Clock::duration::zero();
  // What the request in flight waited before `waiting_since_`: an answer that proved interim
  // broke its wait off.
  Clock::duration request_waited_ = Clock::duration::zero();
  // Set while the request in flight waits for its answer, from when it was first seen sent.
  std::optional<Clock::time_point> waiting_since_;
};

}  // namespace platform
