#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

#include "syncer/core/base/clock.h"

namespace test {

// The process's clock for as long as it lives. Time stands still until the test advances it.
// It must outlive the threads that use it. Thread-safe.
class ManualClock final : public syncer::Clock {
 public:
  // Tuesday, 14 November 2023, 22:13:20 UTC.
  static constexpr std::int64_t START_USEC_ = 1'700'000'000'000'000;

  ManualClock() { Replace(this); }
  ~ManualClock() { Replace(nullptr); }

  // Wakes the threads whose time has come.
  void Advance(std::chrono::microseconds duration);

  // Blocks until at least `count` threads are in a timed wait whose deadline still lies ahead.
  void AwaitSleepers(int count);
  // The same, giving up after `patience` of real time; false then.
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

}  // namespace test
