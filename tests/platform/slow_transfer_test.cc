#include "platform/slow_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace platform {
namespace {

using namespace std::chrono_literals;

// A transfer that moves `burst` bytes each `period`, the first `first` after its start.
struct Pace {
  std::uint64_t burst;
  std::chrono::milliseconds period;
  std::chrono::milliseconds first;
};

// When the watch of a minute at 512 bytes a second first finds the transfer too slow, sampled
// every tenth of a second for an hour; nothing if it never does.
std::optional<std::chrono::milliseconds> FailsAfter(const Pace& pace) {
  constexpr std::chrono::milliseconds STEP = 100ms;
  const SlowTransferWatch::Clock::time_point start;
  SlowTransferWatch watch(512, 60s, start);
  std::uint64_t moved = 0;
  std::chrono::milliseconds next_burst = pace.first;
  for (std::chrono::milliseconds now = STEP; now <= 1h; now += STEP) {
    for (; next_burst <= now; next_burst += pace.period) moved += pace.burst;
    if (watch.TooSlow(start + now, moved)) return now;
  }
  return std::nullopt;
}

TEST(SlowTransferWatchTest, FailsWhateverMinuteMovesTooLittleHoweverItIsSpread) {
  const struct {
    const char* name;
    Pace pace;
    std::optional<std::chrono::milliseconds> fails_after;
  } cases[] = {
      {"stands still", {0, 1s, 0s}, 60s},
      {"a byte a second short of the rate", {511, 1s, 1s}, 60s},
      {"the rate, a second's worth at a time", {512, 1s, 1s}, std::nullopt},
      {"4,096 bytes every 30 s", {4096, 30s, 30s}, 60s},
      {"2,600 bytes every 58 s", {2600, 58s, 58s}, 60s},
      // Above the rate on average, yet the minute that follows each burst holds only that one.
      {"30,000 bytes every 58 s", {30000, 58s, 0s}, 60100ms},
      {"31,000 bytes every 59 s", {31000, 59s, 0s}, std::nullopt},
      {"silent for 59 s, then fast", {1 << 20, 1s, 59s}, std::nullopt},
      {"silent for 61 s, then fast", {1 << 20, 1s, 61s}, 60s},
  };
  for (const auto& c : cases) EXPECT_EQ(FailsAfter(c.pace), c.fails_after) << c.name;
}

}  // namespace
}  // namespace platform
