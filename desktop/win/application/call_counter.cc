#include "desktop/win/application/call_counter.h"

namespace tuvo {

bool CallCounter::TryEnter() {
  const syncer::Lock lock(&mutex_);
  if (count_ == 0) return false;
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
    if (--count_ == 0) drained_.notify_all();
  }
  while (count_ > 0) drained_.Wait();
}

}  // namespace tuvo
