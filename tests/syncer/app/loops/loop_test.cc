/*
 * Checks the timing and threading rules of Loop through a small subclass, with a manual clock in
 * place of real waiting. A test makes its requests and moves the clock; the loop's own thread
 * wakes, notes the time, runs the test's callback and adds to an event count, on which the test
 * thread waits before it looks at results. Requests are made from the test thread, from inside a
 * pass and from several threads at once. Callbacks must be set before Start, since the loop thread
 * reads them without a lock.
 */
#include "syncer/app/loops/loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "syncer/core/base/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;
using testing_app::Events;
using testing_app::Gate;

// Runs what the test gives it, and records when each pass began.
class TestLoop final : public Loop {
 public:
  // Stops here rather than leaving it to the base class, because by then the callback, the mutex
  // and the recorded times would be destroyed while a pass might still use them.
  ~TestLoop() override { Stop(); }

  // Set before Start.
  std::function<void(TestLoop&)> pass;

  // Returns a copy taken under the lock, as the loop thread may append while the test reads.
  std::vector<std::int64_t> pass_times() {
    const std::lock_guard lock(mutex_);
    return pass_times_;
  }
  int starts() const { return starts_; }

  Events passes;  // Counted as each pass ends.

 private:
  void ExecuteUpdate() override {
    {
      // The lock is let go before the callback runs: a callback may call pass_times(), which takes
      // the same non-recursive mutex and would deadlock.
      const std::lock_guard lock(mutex_);
      pass_times_.push_back(timestamp());
    }
    if (pass) pass(*this);
    passes.Add();
  }
  void OnLoopStart() override { ++starts_; }
  std::string LoopName() const override { return "TestLoop"; }

  std::mutex mutex_;
  std::vector<std::int64_t> pass_times_;
  std::atomic<int> starts_ = 0;
};

// A pass counts as ended a little before the loop leaves it, so a test that follows a pass uses
// only the operations that do not look at whether a pass is in progress.
class LoopTest : public testing::Test {
 protected:
  // Expects the next pass `delay` from now, not a microsecond sooner, and lets it run.
  void ExpectNextPassIn(microseconds delay, TestLoop* loop = nullptr) {
    if (!loop) loop = &loop_;
    const int before = loop->passes.count();
    // For a delay of 8 seconds the clock moves 7,999,999 microseconds, then 1 more, so a pass that
    // is early by the smallest step is caught.
    clock_.Advance(delay - microseconds(1));
    // Once the loop sleeps again, a pass woken too soon has been counted, so the check below
    // cannot miss it.
    clock_.AwaitSleepers(1);
    EXPECT_EQ(loop->passes.count(), before) << "A pass came early";
    clock_.Advance(microseconds(1));
    ASSERT_TRUE(loop->passes.Await(before + 1));
    EXPECT_EQ(loop->pass_times().back(), clock_.Now());
  }

  test::ManualClock clock_;
  TestLoop loop_;
};

TEST_F(LoopTest, EarliestRequestWins) {
  // The rows put the earlier request first, second and level with the other, and mix both methods.
  // The last one asks for 3 seconds and then 0.00025, which is 250 microseconds.
  const struct {
    void (Loop::*first)(double);
    double first_delay;
    void (Loop::*second)(double);
    double second_delay;
    microseconds expected;
  } cases[] = {
      {&Loop::Schedule, 5, &Loop::Schedule, 1, seconds(1)},
      {&Loop::Schedule, 1, &Loop::Schedule, 5, seconds(1)},
      {&Loop::ScheduleAgain, 2, &Loop::Schedule, 2, seconds(2)},
      {&Loop::Schedule, 3, &Loop::ScheduleAgain, 0.000'25, microseconds(250)},
  };
  for (const auto& c : cases) {
    // A new loop per row keeps a due time from leaking into the next. The fixture's own loop is
    // not started here, so the one sleeper awaited is this loop.
    TestLoop loop;
    loop.Start();
    (loop.*c.first)(c.first_delay);
    (loop.*c.second)(c.second_delay);
    ExpectNextPassIn(c.expected, &loop);
  }
}

TEST_F(LoopTest, PassSetsItsNextPassAndOtherRequestsDuringItAreDropped) {
  // Of the three requests made inside the pass, ScheduleAgain(3) alone takes effect. Had
  // Schedule(0) counted, the second pass would come at once instead of after 3 seconds. The second
  // pass returns early so that it sets no further one.
  loop_.pass = [](TestLoop& loop) {
    if (loop.pass_times().size() > 1) return;
    loop.Schedule(0);
    EXPECT_FALSE(loop.RunNow());
    loop.ScheduleAgain(3);
  };
  loop_.Start();
  EXPECT_TRUE(loop_.RunNow());
  ASSERT_TRUE(loop_.passes.Await(1));
  ExpectNextPassIn(seconds(3));
}

TEST_F(LoopTest, BackOffHoldsUntilLiftedButNotAgainstRunNow) {
  loop_.Start();
  // With the block at 8 seconds, the requests for 0 and 1 second cannot bring the pass forward.
  loop_.ScheduleAgainNotBefore(8);
  loop_.Schedule(0);
  loop_.ScheduleAgain(1);
  ExpectNextPassIn(seconds(8));

  // The block outlasts the pass.
  loop_.ScheduleAgain(1);
  // Lifting the block does not revive the request for 1 second made under it: the pass comes at 3
  // seconds, from the request that follows.
  loop_.AllowEarlierSchedule();
  loop_.ScheduleAgain(3);
  ExpectNextPassIn(seconds(3));

  loop_.ScheduleAgainNotBefore(8);
  // RunNow looks at whether a pass is in progress, so the loop must first have left the previous
  // one and gone to sleep.
  clock_.AwaitSleepers(1);
  EXPECT_TRUE(loop_.RunNow());
  ASSERT_TRUE(loop_.passes.Await(3));
  EXPECT_EQ(loop_.pass_times().back(), clock_.Now());
}

TEST_F(LoopTest, DueTimeAndBackOffOutlastARestart) {
  EXPECT_FALSE(loop_.RunNow());
  loop_.Stop();  // Never started: returns at once.
  loop_.Start();
  loop_.Start();
  loop_.Schedule(60);
  // 10 of the 60 seconds go by before the stop, which leaves the 50 expected after the restart.
  clock_.Advance(seconds(10));
  loop_.Stop();
  loop_.Schedule(1);  // Stopped: ignored.
  loop_.Start();
  ExpectNextPassIn(seconds(50));
  EXPECT_EQ(loop_.starts(), 1);  // The first run had no pass.

  // The block also survives: after the restart, Schedule(0) still has to wait the full 30 seconds.
  loop_.ScheduleAgainNotBefore(30);
  loop_.Stop();
  loop_.Start();
  loop_.Schedule(0);
  ExpectNextPassIn(seconds(30));
  EXPECT_EQ(loop_.starts(), 2);
}

TEST_F(LoopTest, StopWaitsForThePassWhichSeesItComing) {
  Gate gate;
  Events entered;
  std::atomic<bool> saw_stopping = false;
  loop_.pass = [&](TestLoop& loop) {
    entered.Add();
    gate.Pass();
    saw_stopping = loop.Stopping();
  };
  loop_.Start();
  ASSERT_TRUE(loop_.RunNow());
  ASSERT_TRUE(entered.Await(1));

  std::atomic<bool> stopped = false;
  // Stop blocks until the pass ends, and the pass is held at the gate, so Stop needs a thread of
  // its own.
  std::thread stopper([&] {
    loop_.Stop();
    stopped = true;
  });
  while (!loop_.Stopping()) std::this_thread::yield();
  // From here the loop is stopping but its pass is still at the gate: new runs are refused, and
  // Stop cannot have returned yet.
  EXPECT_FALSE(loop_.RunNow());
  EXPECT_FALSE(stopped);
  gate.Open();
  stopper.join();
  EXPECT_TRUE(saw_stopping);
  EXPECT_FALSE(loop_.RunNow());
}

TEST_F(LoopTest, ConcurrentStartsAndStopsNeverHangOrOverlapPasses) {
  std::atomic<bool> in_pass = false;
  loop_.pass = [&](TestLoop&) {
    // exchange gives the previous value, so true would mean that another pass was inside at the
    // same time.
    EXPECT_FALSE(in_pass.exchange(true));
    in_pass = false;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Adding t staggers the threads: at i = 0, threads 0 and 2 stop while 1 and 3 start.
        if ((i + t) % 2) {
          loop_.Start();
          loop_.RunNow();
        } else {
          loop_.Stop();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Threads 0 and 2 end on a Start (i = 199), so the loop may still be running after the joins.
  loop_.Stop();
  EXPECT_FALSE(loop_.RunNow());
  EXPECT_GT(loop_.starts(), 0);
}

TEST_F(LoopTest, DelaysOutOfRangeAreLoggedOrHeld) {
  const test::LogCapture log;
  loop_.Start();
  loop_.Schedule(5);
  for (const double delay : {-1.0, std::nan("")}) {
    loop_.Schedule(delay);
    loop_.ScheduleAgain(delay);
    loop_.ScheduleAgainNotBefore(delay);
  }
  // NaN is refused like -1, since comparing it with 0 yields false. Two values through three
  // methods make the six errors.
  EXPECT_THAT(log.Errors(), testing::Each("CHECK failed: seconds >= 0"));
  EXPECT_EQ(log.Errors().size(), 6u);
  // The refused calls leave the earlier request for 5 seconds in place.
  ExpectNextPassIn(seconds(5));

  // Refused, the back-offs set no block. A delay past the end of time is merely far off.
  loop_.ScheduleAgain(std::numeric_limits<double>::infinity());
  loop_.ScheduleAgain(2);
  ExpectNextPassIn(seconds(2));
}

}  // namespace
}  // namespace syncer
