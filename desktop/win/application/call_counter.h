// Counts the calls in flight of one editor window, or the update calls of a session, so that its
// shutdown can wait for them: one for the owner itself while it is open, plus one for each call
// that has entered and not yet left. Once the count has come down to zero, no call enters again
// until the owner reopens it.
//
// A window's is shared with the work that it queues, which may run after the window is gone: such
// work enters first, and touches the window only when it got in. Thread-safe.

#pragma once

#include "syncer/core/base/mutex.h"

namespace tuvo {

class CallCounter {
 public:
  // Whether a call may still enter once the owner has closed, for as long as others are in flight:
  // a window's queued work may, so that it still answers; a session's update calls may not, so
  // that its teardown is not held up by new ones.
  enum class LateCalls { ADMITTED, REFUSED };

  explicit CallCounter(LateCalls late_calls = LateCalls::ADMITTED) : late_calls_(late_calls) {}

  // Holds one count for as long as it lives, if it got one.
  class [[nodiscard]] Entry {
   public:
    explicit Entry(CallCounter& counter) : counter_(counter), entered_(counter.TryEnter()) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
      if (entered_) counter_.Leave();
    }

    explicit operator bool() const { return entered_; }

   private:
    CallCounter& counter_;
    const bool entered_;
  };

  // Gives up the owner's own count and waits until every call has left. Returns at once the
  // second time. Must not be called from inside a counted call: it would wait for itself.
  void CloseAndWait();
  // After CloseAndWait, takes the owner's count again and lets calls in. Must not overlap it.
  void Reopen();

 private:
  bool TryEnter();
  void Leave();

  const LateCalls late_calls_;
  syncer::Mutex mutex_;
  syncer::CondVar drained_{&mutex_};
  int count_ = 1;
  bool closed_ = false;
};

}  // namespace tuvo
