#include "platform/slow_transfer.h"

namespace platform {
namespace {

// Samples per window: enough that a stretch is hardly longer than the window, so that a transfer a
// byte a second short of the rate still fails, and few enough that a fast transfer, which reports
// far more often, keeps a few kilobytes of them.
constexpr int SAMPLES_PER_WINDOW_ = 600;

}  // namespace

SlowTransferWatch::SlowTransferWatch(std::uint32_t lowest_rate, std::chrono::seconds window,
                                     Clock::time_point start)
    : least_per_window_(std::uint64_t{lowest_rate} * static_cast<std::uint64_t>(window.count())),
      window_(window),
      spacing_(window_ / SAMPLES_PER_WINDOW_),
      samples_{{start, 0}} {}

bool SlowTransferWatch::TooSlow(Clock::time_point now, std::uint64_t moved) {
  if (now - samples_.back().time >= spacing_) samples_.push_back({now, moved});
  // The stretch begins at the latest sample that lies a whole window back, so that it is never
  // shorter than the window, and so never counts fewer bytes than the last window carried.
  while (samples_.size() > 1 && now - samples_[1].time >= window_) samples_.pop_front();
  const Sample& begin = samples_.front();
  return now - begin.time >= window_ && moved - begin.moved < least_per_window_;
}

ExchangeWatch::ExchangeWatch(std::uint32_t lowest_rate, std::chrono::seconds window,
                             std::chrono::milliseconds longest_wait, Clock::time_point start)
    : longest_wait_(longest_wait), pace_(lowest_rate, window, start) {}

// A request that was answered between two samples has waited until the next one.
void ExchangeWatch::Redirected(Clock::time_point now) {
  StopWaiting(now);
  request_waited_ = Clock::duration::zero();
}

ExchangeWatch::Verdict ExchangeWatch::Check(Clock::time_point now, std::uint64_t moved,
                                            bool request_sent, bool answered) {
  // Once it has begun, the wait lasts until the answer, whatever the request seems to do.
  if (!answered && (waiting_since_ || request_sent)) {
    if (!waiting_since_) waiting_since_ = now;
    return request_waited_ + (now - *waiting_since_) >= longest_wait_ ? Verdict::NO_ANSWER
                                                                      : Verdict::GOES_ON;
  }
  StopWaiting(now);
  return pace_.TooSlow(now - waited_, moved) ? Verdict::TOO_SLOW : Verdict::GOES_ON;
}

void ExchangeWatch::StopWaiting(Clock::time_point now) {
  if (!waiting_since_) return;
  waited_ += now - *waiting_since_;
  request_waited_ += now - *waiting_since_;
  waiting_since_.reset();
}

}  // namespace platform
