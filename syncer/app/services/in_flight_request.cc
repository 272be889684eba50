/*
 * The worker's Run ends by setting done_ under mutex_ and waking the waiters, which releases
 * Cancel and any Wait whose stage never came.
 */
#include "syncer/app/services/in_flight_request.h"

#include "syncer/core/base/clock.h"

namespace syncer {

void InFlightRequest::Run() {
  Fetch();
  Lock lock(&mutex_);
  done_ = true;
  cond_.notify_all();
}

bool InFlightRequest::Wait(int stage, double timeout_seconds) {
  Lock lock(&mutex_);
  // timestamp() counts microseconds, so a timeout of 1.5 puts the deadline 1,500,000 later.
  const auto deadline =
      static_cast<std::int64_t>(static_cast<double>(timestamp()) + timeout_seconds * 1'000'000.0);
  while (stage_ < stage && !done_ && timestamp() < deadline) cond_.WaitUntil(deadline);
  if (stage_ < stage) {
    failed_ = true;
    RecordTimeout();
  }
  return !failed_;
}

void InFlightRequest::Cancel() {
  Lock lock(&mutex_);
  cancelled_ = true;
  cond_.notify_all();
  while (!done_) cond_.Wait();
}

bool InFlightRequest::IsDone() {
  Lock lock(&mutex_);
  return done_;
}

}  // namespace syncer
