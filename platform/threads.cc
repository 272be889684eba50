#include "platform/threads.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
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

// The threads that nobody joins. Once its work is done, a thread waits for the next, and never
// ends: a thread's end runs what the libraries that it used left to run then (the TLS library's
// clean-up of the thread among them), and an end that came while the process exits would run it
// under the libraries' own clean-up. Never destroyed, for the same reason.
class DetachedThreads {
 public:
  static DetachedThreads& instance() {
    static DetachedThreads* const sInstance = new DetachedThreads;
    return *sInstance;
  }

  // A waiting thread's, if there is one; else a new one's.
  bool Run(std::function<void()> work) {
    {
      const std::lock_guard lock(mutex_);
      if (idle_ > 0) {
        --idle_;
        queue_.push_back(std::move(work));
        ready_.notify_one();
        return true;
      }
    }
    return Start(std::move(work));
  }

 private:
  DetachedThreads() {
    pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                   [] { instance().ForgetParentsThreads(); });
  }

  // Detached as it is created, so that no moment exists at which a thread is neither joinable by
  // anyone nor detached: an exit then would find it, and a leak checker report it.
  bool Start(std::function<void()> work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto first = std::make_unique<std::function<void()>>(std::move(work));
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, &Work, first.get()) == 0;
    pthread_attr_destroy(&attributes);
    if (started) first.release();  // The thread owns it now.
    return started;
  }

  static void* Work(void* first) noexcept {
    std::function<void()> work = std::move(
        *std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(first)));
    DetachedThreads& threads = instance();
    for (;;) {
      work();
      std::unique_lock lock(threads.mutex_);
      ++threads.idle_;
      // What it captured goes now, not once the next work comes; outside the lock, and once the
      // thread is ready for more.
      lock.unlock();
      work = nullptr;
      lock.lock();
      threads.ready_.wait(lock, [&] { return !threads.queue_.empty(); });
      work = std::move(threads.queue_.front());
      threads.queue_.pop_front();
    }
  }

  // In the child of a fork, which has none of the parent's threads to wait for work.
  void ForgetParentsThreads() {
    idle_ = 0;
    queue_.clear();
    mutex_.unlock();
  }

  std::mutex mutex_;  // Guards the members below.
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  // The threads that wait for work, less the work already queued for them.
  std::size_t idle_ = 0;
};

}  // namespace

std::uint64_t CurrentThreadId() { return ::gettid(); }

bool RunOnDetachedThread(std::function<void()> work) {
  return DetachedThreads::instance().Run(std::move(work));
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
