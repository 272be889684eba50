#include "platform/slow_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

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

// An exchange whose request takes `sending`, at `send_rate` bytes a second, and whose answer begins
// `think` later and then moves `answer_rate` bytes a second, whatever redirects it passes.
struct Exchange {
  std::chrono::milliseconds sending;
  std::uint64_t send_rate;
  std::chrono::milliseconds think;
  std::uint64_t answer_rate;
};
using Break = std::pair<ExchangeWatch::Verdict, std::chrono::milliseconds>;

// When and why the watch of the service's calls (512 bytes a second within every minute, and a
// minute for the first byte) breaks the exchange off, sampled every tenth of a second for an hour;
// nothing if it never does.
std::optional<Break> BreaksOff(const Exchange& exchange) {
  constexpr std::chrono::milliseconds STEP = 100ms;
  const ExchangeWatch::Clock::time_point start;
  ExchangeWatch watch(512, 60s, 60s, start);
  std::uint64_t moved = 0;
  for (std::chrono::milliseconds now = 0ms; now <= 1h; now += STEP) {
    const bool sent = now >= exchange.sending;
    if (!sent) {
      moved += exchange.send_rate * STEP.count() / 1000;
    } else if (now >= exchange.sending + exchange.think) {
      watch.Answered();
      moved += exchange.answer_rate * STEP.count() / 1000;
    }
    const ExchangeWatch::Verdict verdict = watch.Check(start + now, moved, sent);
    if (verdict != ExchangeWatch::Verdict::GOES_ON) return Break(verdict, now);
  }
  return std::nullopt;
}

TEST(ExchangeWatchTest, ThinkHasItsOwnBoundAndThePaceHoldsAroundIt) {
  using enum ExchangeWatch::Verdict;
  const struct {
    const char* name;
    Exchange exchange;
    std::optional<Break> breaks_off;
  } cases[] = {
      {"thinks 50 s, then sends 2,000 bytes a second", {0s, 0, 50s, 2000}, std::nullopt},
      {"thinks 61 s", {0s, 0, 61s, 1 << 20}, Break(NO_ANSWER, 60s)},
      // As a service that answers each request with a redirect after 59 s.
      {"answers after 59 s, then stands still", {0s, 0, 59s, 0}, Break(TOO_SLOW, 119s)},
      {"sends 100 bytes a second", {10min, 100, 0s, 0}, Break(TOO_SLOW, 60s)},
      {"sends for 2 min, then thinks 50 s", {2min, 1000, 50s, 2000}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BreaksOff(c.exchange), c.breaks_off) << c.name;
}

}  // namespace
}  // namespace platform
