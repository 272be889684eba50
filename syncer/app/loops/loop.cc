#include "syncer/app/loops/loop.h"

#include <limits>
#include <system_error>
#include <utility>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/log.h"

namespace syncer {
namespace {

constexpr double USEC_PER_SECOND_ = 1e6;

}  // namespace

Loop::Loop() = default;

Loop::~Loop() { Stop(); }

void Loop::Start() {
  Lock lock(&lock_);
  // A pass that starts its own loop finds it running, even while a Stop waits for that pass.
  if (running_ && thread_.get_id() == std::this_thread::get_id()) return;
  while (starting_ || stopping_) idle_cv_.Wait();
  if (running_) return;

  starting_ = true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    LOG(ERROR) << "Could not start " << LoopName() << ": " << error.what();
  }
  if (thread_.joinable()) {
    while (!running_) started_cv_.Wait();
  }
  starting_ = false;
  idle_cv_.notify_all();
}

void Loop::Stop() { Stop(nullptr); }

void Loop::Stop(const std::function<void()>& interrupt) {
  {
    Lock lock(&lock_);
    while (starting_ || stopping_) idle_cv_.Wait();
    if (!running_) return;
    CHECK(thread_.get_id() != std::this_thread::get_id());
    // Keeps a Start or another Stop out until the thread is gone.
    stopping_ = true;
  }
  if (interrupt) interrupt();

  std::thread thread;
  {
    Lock lock(&lock_);
    while (running_) {
      wake_cv_.notify_one();
      stopped_cv_.Wait();
    }
    CHECK(!in_loop_);
    thread = std::move(thread_);
  }
  // Outside the lock, which the thread may still be releasing.
  thread.join();

  Lock lock(&lock_);
  stopping_ = false;
  idle_cv_.notify_all();
}

bool Loop::Stopping() {
  Lock lock(&lock_);
  CHECK(running_);
  return stopping_;
}

bool Loop::RunNow() {
  Lock lock(&lock_);
  if (!running_ || in_loop_ || stopping_) return false;
  scheduled_time_ = timestamp();
  wake_cv_.notify_one();
  return true;
}

void Loop::Schedule(double seconds) {
  std::int64_t due_usec;
  if (!DueTime(seconds, &due_usec)) return;
  Lock lock(&lock_);
  if (!in_loop_) ScheduleLocked(due_usec);
}

void Loop::ScheduleAgain(double seconds) {
  std::int64_t due_usec;
  if (!DueTime(seconds, &due_usec)) return;
  Lock lock(&lock_);
  ScheduleLocked(due_usec);
}

void Loop::ScheduleAgainNotBefore(double seconds) {
  std::int64_t due_usec;
  if (!DueTime(seconds, &due_usec)) return;
  Lock lock(&lock_);
  if (!running_ || stopping_) return;
  CHECK(due_usec > 0);
  scheduled_time_ = due_usec;
  allow_earlier_ = false;
  wake_cv_.notify_one();
}

void Loop::AllowEarlierSchedule() {
  Lock lock(&lock_);
  allow_earlier_ = true;
}

bool Loop::DueTime(double seconds, std::int64_t* due_usec) {
  // Not a CHECK: the delay can come from the service. A NaN fails the test too.
  if (!(seconds >= 0)) {
    LOG(ERROR) << "CHECK failed: seconds >= 0";
    return false;
  }
  const double due = static_cast<double>(timestamp()) + seconds * USEC_PER_SECOND_;
  // A delay too long to be held is as good as never; the cast would be undefined.
  constexpr double LATEST_ = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  *due_usec =
      due < LATEST_ ? static_cast<std::int64_t>(due) : std::numeric_limits<std::int64_t>::max();
  return true;
}

void Loop::ScheduleLocked(std::int64_t due_usec) {
  if (!running_ || stopping_ || !allow_earlier_) return;
  if (scheduled_time_ != 0 && due_usec >= scheduled_time_) return;
  CHECK(due_usec > 0);
  scheduled_time_ = due_usec;
  wake_cv_.notify_one();
}

void Loop::Run() {
  Lock lock(&lock_);
  CHECK(!running_);
  running_ = true;
  started_cv_.notify_all();

  bool first_pass = true;
  while (WaitForPass()) {
    scheduled_time_ = 0;
    in_loop_ = true;
    // The pass runs with the lock released, so that scheduling never waits for it.
    lock_.Unlock();
    if (std::exchange(first_pass, false)) OnLoopStart();
    ExecuteUpdate();
    lock_.Lock();
    in_loop_ = false;
  }

  running_ = false;
  stopped_cv_.notify_all();
}

bool Loop::WaitForPass() {
  while (!stopping_) {
    if (scheduled_time_ == 0) {
      wake_cv_.Wait();
    } else if (scheduled_time_ > timestamp()) {
      wake_cv_.WaitUntil(scheduled_time_);
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace syncer
