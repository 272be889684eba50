#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace syncer {

// The engine's one source of time. Times are microseconds since the Unix epoch, as in every field
// whose name ends in `_usec`. They follow the wall clock, so they can jump. Thread-safe.
class Clock {
 public:
  // The system's clock, unless it has been replaced.
  static Clock& instance();

  // Makes `clock` the process's clock; null brings the system's back. The clock is borrowed, and
  // must outlive every call that any thread makes on it.
  static void Replace(Clock* clock);

  virtual std::int64_t Now() = 0;

  // Releases `mutex` and sleeps until `signal` is notified or the time is `deadline`, then takes
  // `mutex` again. May return early.
  virtual void WaitUntil(std::int64_t deadline, std::condition_variable_any& signal,
                         std::recursive_mutex& mutex) = 0;

 protected:
  ~Clock() = default;
};

// The current time. Takes no lock.
inline std::int64_t timestamp() { return Clock::instance().Now(); }

}  // namespace syncer
