/*
 * Turns timeouts into deadlines and waits for them through the engine's Clock.
 */
#include "syncer/core/base/mutex.h"

#include <limits>

#include "syncer/core/base/clock.h"

namespace syncer {

void CondVar::WaitFor(std::chrono::microseconds timeout) {
  if (timeout.count() <= 0) return;
  std::int64_t deadline;
  // A sum beyond 64 bits becomes the latest deadline instead of wrapping into the past.
  if (__builtin_add_overflow(timestamp(), timeout.count(), &deadline)) {
    deadline = std::numeric_limits<std::int64_t>::max();
  }
  WaitUntil(deadline);
}

void CondVar::WaitUntil(std::int64_t deadline_usec) {
  Clock::instance().WaitUntil(deadline_usec, signal_, mutex_->mutex_);
}

}  // namespace syncer
