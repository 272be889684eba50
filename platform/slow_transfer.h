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

}  // namespace platform
