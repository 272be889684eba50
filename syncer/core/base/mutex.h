// The engine's lock, its scoped guard, and its condition variable.

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace syncer {

// Re-entrant: the thread that holds it may take it again, and must release it as many times.
class Mutex {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  friend class CondVar;

  std::recursive_mutex mutex_;
};

// Holds a mutex to the end of the scope.
class [[nodiscard]] Lock {
 public:
  explicit Lock(Mutex* mutex) : mutex_(mutex) { mutex_->Lock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { mutex_->Unlock(); }

 private:
  Mutex* const mutex_;
};

// A condition variable bound to one mutex, which must outlive it. A thread that waits must hold
// that mutex exactly once. Any wait may end early, so callers test their condition again.
class CondVar {
 public:
  explicit CondVar(Mutex* mutex) : mutex_(mutex) {}

  void Wait() { signal_.wait(mutex_->mutex_); }

  // Both go by the engine's Clock, and return at once if there is no time left. Code that has a
  // deadline should wait for that: the clock can move between reading it and WaitFor.
  void WaitFor(std::chrono::microseconds timeout);
  void WaitUntil(std::int64_t deadline_usec);

  void notify_one() { signal_.notify_one(); }
  void notify_all() { signal_.notify_all(); }

 private:
  Mutex* const mutex_;
  std::condition_variable_any signal_;
};

}  // namespace syncer
