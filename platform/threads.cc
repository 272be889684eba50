#include "platform/threads.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <memory>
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

void* RunDetached(void* context) noexcept {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(context));
  (*work)();
  return nullptr;
}

}  // namespace

std::uint64_t CurrentThreadId() { return ::gettid(); }

// Detached from its start, so that there is no moment at which a thread runs that is neither
// joinable by anyone nor detached: an exit then would find it, and a leak checker report it.
bool StartDetachedThread(std::function<void()> work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, &RunDetached, owned.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (started) owned.release();  // The thread owns it now.
  return started;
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
