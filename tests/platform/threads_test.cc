#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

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

}  // namespace
}  // namespace platform
