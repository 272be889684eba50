#include "platform/slow_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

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

// A request of an exchange that takes `sending`, at `send_rate` bytes a second, and whose answer
// begins `think` later and then moves `answer_rate` bytes a second; for `answering`, if it is a
// redirect, and then the next request begins.
struct Hop {
  std::chrono::milliseconds sending;
  std::uint64_t send_rate;
  std::chrono::milliseconds think;
  std::uint64_t answer_rate;
  std::chrono::milliseconds answering = 0ms;
};
using Break = std::pair<ExchangeWatch::Verdict, std::chrono::milliseconds>;

// When and why the watch of the service's calls (512 bytes a second within every minute, and a
// minute for the first byte) breaks the exchange of `hops` off, sampled every tenth of a second
// for an hour; nothing if it never does.
std::optional<Break> BreaksOff(const std::vector<Hop>& hops) {
  constexpr std::chrono::milliseconds STEP = 100ms;
  const ExchangeWatch::Clock::time_point start;
  ExchangeWatch watch(512, 60s, 60s, start);
  std::uint64_t moved = 0;
  std::size_t hop = 0;
  std::chrono::milliseconds hop_began = 0ms;
  for (std::chrono::milliseconds now = 0ms; now <= 1h; now += STEP) {
    const Hop* at = &hops[hop];
    if (hop + 1 < hops.size() && now >= hop_began + at->sending + at->think + at->answering) {
      at = &hops[++hop];
      hop_began = now;
      watch.Redirected(start + now);
    }
    const bool sent = now >= hop_began + at->sending;
    const bool answered = sent && now >= hop_began + at->sending + at->think;
    if (!sent) {
      moved += at->send_rate * STEP.count() / 1000;
    } else if (answered) {
      moved += at->answer_rate * STEP.count() / 1000;
    }
    const ExchangeWatch::Verdict verdict = watch.Check(start + now, moved, sent, answered);
    if (verdict != ExchangeWatch::Verdict::GOES_ON) return Break(verdict, now);
  }
  return std::nullopt;
}

TEST(ExchangeWatchTest, ThinkHasItsOwnBoundAndThePaceHoldsAroundIt) {
  using enum ExchangeWatch::Verdict;
  const struct {
    const char* name;
    std::vector<Hop> hops;
    std::optional<Break> breaks_off;
  } cases[] = {
      {"thinks 50 s, then sends 2,000 bytes a second", {{0s, 0, 50s, 2000}}, std::nullopt},
      {"thinks 61 s", {{0s, 0, 61s, 1 << 20}}, Break(NO_ANSWER, 60s)},
      {"answers after 59 s, then stands still", {{0s, 0, 59s, 0}}, Break(TOO_SLOW, 119s)},
      {"sends 100 bytes a second", {{10min, 100, 0s, 0}}, Break(TOO_SLOW, 60s)},
      {"sends for 2 min, then thinks 50 s", {{2min, 1000, 50s, 2000}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BreaksOff(c.hops), c.breaks_off) << c.name;
}

TEST(ExchangeWatchTest, EachRedirectMayThinkAndThePaceRunsOnThroughThem) {
  using enum ExchangeWatch::Verdict;
  const Hop redirect_at_once = {0s, 0, 0s, 0, 1s};
  const Hop redirect_after_59s = {0s, 0, 59s, 0, 1s};
  // 300 bytes a second is below the rate.
  const Hop dripping_redirect = {0s, 0, 30s, 300, 40s};
  const struct {
    const char* name;
    std::vector<Hop> hops;
    std::optional<Break> breaks_off;
  } cases[] = {
      {"a redirect, then thinks 50 s and sends 2,000 bytes a second",
       {redirect_at_once, {0s, 0, 50s, 2000}},
       std::nullopt},
      {"five redirects after 59 s each, then an answer after 59 s",
       {redirect_after_59s,
        redirect_after_59s,
        redirect_after_59s,
        redirect_after_59s,
        redirect_after_59s,
        {0s, 0, 59s, 2000}},
       std::nullopt},
      // The worst for a service that stands still: the redirects' answers take 5 s of the pace.
      {"five redirects after 59 s each, then an answer after 59 s that stands still",
       {redirect_after_59s,
        redirect_after_59s,
        redirect_after_59s,
        redirect_after_59s,
        redirect_after_59s,
        {0s, 0, 59s, 0}},
       Break(TOO_SLOW, 414s)},
      {"a redirect, then thinks 61 s",
       {redirect_at_once, {0s, 0, 61s, 2000}},
       Break(NO_ANSWER, 61s)},
      // Each answer is shorter than the window, and so is the request that a redirect sends: the
      // pace counts them together, and leaves out the thinks.
      {"answers drip for 40 s after 30 s of thought each",
       {dripping_redirect, dripping_redirect, dripping_redirect},
       Break(TOO_SLOW, 120s)},
      {"a redirect, then a request that sends 100 bytes a second",
       {redirect_at_once, {10min, 100, 0s, 0}},
       Break(TOO_SLOW, 60s)},
  };
  for (const auto& c : cases) EXPECT_EQ(BreaksOff(c.hops), c.breaks_off) << c.name;
}

// An interim answer seems to be the answer until its status line has come whole. Then the request
// waits on, for what is left of its wait, and the moment in between counts under the pace.
TEST(ExchangeWatchTest, InterimAnswerLeavesTheWaitAsItWas) {
  using enum ExchangeWatch::Verdict;
  constexpr std::chrono::milliseconds STEP = 100ms;
  const struct {
    const char* name;
    std::chrono::milliseconds seems_answered;
    std::chrono::milliseconds proves_interim;
    std::chrono::milliseconds answered;
    std::optional<Break> breaks_off;
  } cases[] = {
      {"seems answered after 10 s, for a second, then answered after 50 s", 10s, 11s, 50s,
       std::nullopt},
      {"seems answered after 59 s, for a second, then answered after 100 s", 59s, 60s, 100s,
       Break(NO_ANSWER, 61s)},
  };
  for (const auto& c : cases) {
    const ExchangeWatch::Clock::time_point start;
    ExchangeWatch watch(512, 60s, 60s, start);
    std::uint64_t moved = 0;
    std::optional<Break> breaks_off;
    for (std::chrono::milliseconds now = 0ms; now <= 10min && !breaks_off; now += STEP) {
      const bool answered =
          (now >= c.seems_answered && now < c.proves_interim) || now >= c.answered;
      if (now >= c.answered) moved += 2000 * STEP.count() / 1000;
      const ExchangeWatch::Verdict verdict = watch.Check(start + now, moved, true, answered);
      if (verdict != GOES_ON) breaks_off = Break(verdict, now);
    }
    EXPECT_EQ(breaks_off, c.breaks_off) << c.name;
  }
}

}  // namespace
}  // namespace platform
