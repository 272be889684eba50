#include "tuvo/crash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

namespace tuvo {
namespace {

TEST(CrashDeathTest, EachWayEndsTheProcessItsOwnWay) {
  // The log's own channel on standard error takes the line, as the host's channels would.
  EXPECT_EXIT(Crash::CheckFail(), testing::KilledBySignal(SIGABRT),
              "crash.cc:[0-9]+\\] CHECK failed: false");
  EXPECT_EXIT(Crash::Abort(), testing::KilledBySignal(SIGABRT), testing::IsEmpty());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer takes the fault, reports it, and exits.
  EXPECT_DEATH(Crash::Segfault(), "SEGV");
#else
  EXPECT_EXIT(Crash::Segfault(), testing::KilledBySignal(SIGSEGV), testing::IsEmpty());
#endif
}

}  // namespace
}  // namespace tuvo
