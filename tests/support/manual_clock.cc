/*
 * Keeps time as a number that moves only in Advance, beside a list of the threads that wait on it.
 * WaitUntil lists its caller for the length of one wait and tells AwaitSleepers of it; Advance
 * signals the listed threads whose deadline has come.
 */
#include "tests/support/manual_clock.h"

#include <algorithm>

namespace test {

void ManualClock::Advance(std::chrono::microseconds duration) {
  const std::lock_guard lock(mutex_);
  now_ += duration.count();
  for (const Sleeper& sleeper : sleepers_) {
    if (sleeper.deadline <= now_) sleeper.signal->notify_all();
  }
}

void ManualClock::AwaitSleepers(int count) {
  std::unique_lock lock(mutex_);
  // A thread that Advance has signalled stays listed until it runs again, so entries whose
  // deadline has passed must not count.
  const auto asleep = [this](const Sleeper& sleeper) { return sleeper.deadline > now_; };
  sleeper_added_.wait(lock, [&] { return std::ranges::count_if(sleepers_, asleep) >= count; });
}

bool ManualClock::AwaitSleepers(int count, std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  const auto asleep = [this](const Sleeper& sleeper) { return sleeper.deadline > now_; };
  return sleeper_added_.wait_for(lock, patience,
                                 [&] { return std::ranges::count_if(sleepers_, asleep) >= count; });
}

void ManualClock::WaitUntil(std::int64_t deadline, std::condition_variable_any& signal,
                            std::recursive_mutex& mutex) {
  // The wait releases the clock's lock along with the caller's, so that Advance cannot slip in
  // between the test of the deadline and the sleep.
  struct BothLocks {
    std::recursive_mutex& callers;
    std::unique_lock<std::mutex> clocks;

    void lock() {
      // The same order as on entry to WaitUntil, where the caller's mutex is already held; the
      // reverse could deadlock.
      callers.lock();
      clocks.lock();
    }
    void unlock() {
      clocks.unlock();
      callers.unlock();
    }
  } locks{mutex, std::unique_lock(mutex_)};

  if (deadline <= now_) return;
  const auto sleeper = sleepers_.insert(sleepers_.end(), {deadline, &signal});
  sleeper_added_.notify_all();
  // One wait, without a loop: any notification of `signal` ends it, so the caller must check its
  // condition and the time again.
  signal.wait(locks);
  sleepers_.erase(sleeper);
}

}  // namespace test
