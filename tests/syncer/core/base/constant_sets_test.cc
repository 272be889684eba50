#include "syncer/core/base/constant_sets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace syncer {
namespace {

TEST(ConstantSetTest, IsOrderedHoweverItIsWritten) {
  EXPECT_THAT(std::vector(THREAD_LIST_INDEXES_.begin(), THREAD_LIST_INDEXES_.end()),
              testing::ElementsAre("Company/thread/all", "Thread/all", "Workgroup/thread/all"));
  EXPECT_TRUE(SIGNAL_THREAD_TYPES_.contains(proto::id::THREAD));
  EXPECT_FALSE(PRELOADED_TYPES_.contains(proto::id::MESSAGE));
}

}  // namespace
}  // namespace syncer
