#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

#include "syncer/core/base/clock.h"

namespace test {

// The process's clock for as long as it lives. Time stands still until the test advances it.
// Thread-safe; one at a time. The engine's threads must be joined before it goes, but an HTTP
// exchange that the engine abandoned may still tell the time after the test: the time that it
// keeps lives on with the process, and the system's clock is back.
class ManualClock {
 public:
  // Tuesday, 14 November 2023, 22:13:20 UTC.
  static constexpr std::int64_t START_USEC_ = 1'700'000'000'000'000;

  ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  ~ManualClock();

  // Wakes the threads whose time has come.
  void Advance(std::chrono::microseconds duration) { time_.Advance(duration); }

  // Blocks until at least `count` threads are in a timed wait whose deadline still lies ahead.
  void AwaitSleepers(int count) { time_.AwaitSleepers(count); }
  // The same, giving up after `patience` of real time; false then.
  bool AwaitSleepers(int count, std::chrono::milliseconds patience) {
    return time_.AwaitSleepers(count, patience);
  }

  std::int64_t Now() { return time_.Now(); }

 private:
  class Time final : public syncer::Clock {
   public:
    void Reset() { now_ = START_USEC_; }
    void Advance(std::chrono::microseconds duration);
    void AwaitSleepers(int count);
    bool AwaitSleepers(int count, std::chrono::milliseconds patience);

    std::int64_t Now() override { return now_; }
    void WaitUntil(std::int64_t deadline, std::condition_variable_any& signal,
                   std::recursive_mutex& mutex) override;

   private:
    struct Sleeper {
      std::int64_t deadline;
      std::condition_variable_any* signal;
    };

    std::mutex mutex_;
    std::condition_variable sleeper_added_;
    std::list<Sleeper> sleepers_;
    std::atomic<std::int64_t> now_ = START_USEC_;
  };

  // Never destroyed.
  static Time& SharedTime();

  Time& time_ = SharedTime();
};

}  // namespace test
