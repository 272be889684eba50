#include "syncer/core/base/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace syncer {
namespace {

using std::chrono::microseconds;

// Keeps a far deadline from overflowing the nanoseconds in which the library waits.
constexpr microseconds LONGEST_WAIT_ = std::chrono::hours(24);

class SystemClock final : public Clock {
 public:
  std::int64_t Now() override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::floor<microseconds>(since_epoch).count();
  }

  void WaitUntil(std::int64_t deadline, std::condition_variable_any& signal,
                 std::recursive_mutex& mutex) override {
    const std::int64_t now = Now();
    if (deadline <= now) return;
    signal.wait_for(mutex, std::min(microseconds(deadline - now), LONGEST_WAIT_));
  }
};

// Neither has a destructor to run, so both work while the process exits.
constinit SystemClock sSystemClock;
constinit std::atomic<Clock*> sClock = &sSystemClock;

}  // namespace

Clock& Clock::instance() { return *sClock; }

void Clock::Replace(Clock* clock) { sClock = clock ? clock : &sSystemClock; }

}  // namespace syncer
