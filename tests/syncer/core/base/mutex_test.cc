#include "syncer/core/base/mutex.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/support/manual_clock.h"

namespace syncer {
namespace {

using namespace std::chrono_literals;

TEST(CondVarTest, TimedWaitGoesByTheEnginesClock) {
  test::ManualClock clock;
  Mutex mutex;
  CondVar signal(&mutex);
  const std::int64_t deadline = timestamp() + std::chrono::microseconds(10h).count();
  auto woken_at = std::async(std::launch::async, [&] {
    const Lock lock(&mutex);
    while (timestamp() < deadline) signal.WaitUntil(deadline);
    signal.WaitUntil(deadline);  // No time is left, so these return at once.
    signal.WaitFor(0s);
    return timestamp();
  });

  clock.AwaitSleepers(1);
  clock.Advance(10h - 1us);
  clock.AwaitSleepers(1);
  clock.Advance(1us);
  EXPECT_EQ(woken_at.get(), deadline);
}

TEST(CondVarTest, WaitOnTheSystemClockEndsByTimeOrByNotice) {
  Mutex mutex;
  CondVar signal(&mutex);
  bool noticed = false;
  std::jthread notifier;
  const Lock lock(&mutex);
  signal.WaitFor(1ms);

  notifier = std::jthread([&] {
    const Lock lock(&mutex);
    noticed = true;
    signal.notify_one();
  });
  // If the far deadline overflowed into the past, the mutex would never be released.
  while (!noticed) signal.WaitFor(std::chrono::microseconds::max());
}

}  // namespace
}  // namespace syncer
