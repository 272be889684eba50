#include "platform/threads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>

namespace platform {
namespace {

TEST(ThreadPoolTest, GrowsSoThatNoItemWaitsAndFinishesAllBeforeItGoes) {
  constexpr int ITEMS_ = 20;
  std::latch all_running(ITEMS_);
  std::atomic<int> finished = 0;
  {
    ThreadPool pool;
    for (int i = 0; i < ITEMS_; ++i) {
      pool.Run([&] {
        all_running.arrive_and_wait();
        ++finished;
      });
    }
  }
  EXPECT_EQ(finished, ITEMS_);
}

TEST(DetachedThreadTest, WorkRunsAtOnceWhileOtherWorkWaits) {
  std::latch second_ran(1);
  std::latch first_done(1);
  ASSERT_TRUE(RunOnDetachedThread([&] {
    second_ran.wait();
    first_done.count_down();
  }));
  ASSERT_TRUE(RunOnDetachedThread([&] { second_ran.count_down(); }));
  first_done.wait();
}

// Counts a latch down as it goes, which tells that the work that held it is over.
struct CountDownAtEnd {
  std::latch* latch;
  ~CountDownAtEnd() { latch->count_down(); }
};

TEST(DetachedThreadTest, ChildOfAForkRunsWorkThoughItHasNoneOfTheWaitingThreads) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "The thread sanitizer refuses a new thread in the child of a fork.";
#endif
  std::latch waiting(1);
  ASSERT_TRUE(RunOnDetachedThread([end = std::make_shared<CountDownAtEnd>(&waiting)] {}));
  // Its thread now waits for more work.
  waiting.wait();

  const pid_t child = fork();
  if (child == 0) {
    std::mutex mutex;
    std::condition_variable signal;
    bool ran = false;
    const bool started = RunOnDetachedThread([&] {
      const std::lock_guard lock(mutex);
      ran = true;
      signal.notify_all();
    });
    std::unique_lock lock(mutex);
    // Patience, so that a child that would wait for ever fails instead.
    _exit(started && signal.wait_for(lock, std::chrono::minutes(1), [&] { return ran; }) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace platform
