/*
 * Keeps a count that starts at one for the owner; closing gives that one up, and whoever brings
 * the count to zero wakes the waiting closer.
 */
#include "desktop/win/application/call_counter.h"

namespace tuvo {

bool CallCounter::TryEnter() {
  const syncer::Lock lock(&mutex_);
  if (count_ == 0 || (closed_ && late_calls_ == LateCalls::REFUSED)) return false;
  ++count_;
  return true;
}

void CallCounter::Leave() {
  const syncer::Lock lock(&mutex_);
  if (--count_ == 0) drained_.notify_all();
}

void CallCounter::CloseAndWait() {
  const syncer::Lock lock(&mutex_);
  if (!closed_) {
    closed_ = true;
    // Dropped on the first close alone, so a repeated one cannot take a call's count.
    if (--count_ == 0) drained_.notify_all();
  }
  while (count_ > 0) drained_.Wait();
}

void CallCounter::Reopen() {
  const syncer::Lock lock(&mutex_);
  if (!closed_) return;
  closed_ = false;
  count_ = 1;
}

}  // namespace tuvo
