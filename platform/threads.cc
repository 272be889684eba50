#include "platform/threads.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

namespace platform {
namespace {

constexpr std::chrono::milliseconds THREAD_RETRY_DELAY_{10};

std::optional<std::thread> StartThread(std::function<void()> work) {
  try {
    return std::thread(std::move(work));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace

std::uint64_t CurrentThreadId() { return ::gettid(); }

bool StartDetachedThread(std::function<void()> work) {
  std::optional<std::thread> thread = StartThread(std::move(work));
  if (thread) thread->detach();
  return thread.has_value();
}

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  signal_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::Run(std::function<void()> work) {
  const std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  if (workers_.size() < busy_ + queue_.size()) {
    // The caller may be about to wait for the work, so there has to be one thread at least.
    while (!StartWorker() && workers_.empty()) std::this_thread::sleep_for(THREAD_RETRY_DELAY_);
  }
  signal_.notify_one();
}

bool ThreadPool::StartWorker() {
  std::optional<std::thread> worker = StartThread([this] { Work(); });
  if (worker) workers_.push_back(std::move(*worker));
  return worker.has_value();
}

void ThreadPool::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    signal_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();

    ++busy_;
    lock.unlock();
    work();
    work = nullptr;  // What it captured is destroyed outside the lock, too.
    lock.lock();
    --busy_;
  }
}

}  // namespace platform
