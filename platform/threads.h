#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The number by which the system knows the calling thread.
std::uint64_t CurrentThreadId();

// Runs `work` at once on a thread that nobody joins: one that has done earlier work and waits for
// more, or else a new one, detached as it is created. The threads never end, so that none ends
// while the process exits: there are as many as there once was work running at once, and those
// beyond what runs now wait, idle, for good. False if the system has no thread to give.
[[nodiscard]] bool RunOnDetachedThread(std::function<void()> work);

// Runs work in the background. The pool grows whenever all its threads are busy, so an item never
// waits for another unless the system refuses a thread. Thread-safe.
class ThreadPool {
 public:
  ThreadPool() = default;
  // Waits until all the work is done. Nothing may call Run from here on, not even that work.
  ~ThreadPool();

  // Never runs `work` on the calling thread.
  void Run(std::function<void()> work);

 private:
  bool StartWorker();
  void Work();

  std::mutex mutex_;
  std::condition_variable signal_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

}  // namespace platform
