// Counts the calls in flight of one editor window, so that its shutdown can wait for them: one for
// the window itself while it is open, plus one for each call that has entered and not yet left.
// Once the count has come down to zero, no call enters again.
//
// Shared between the window and the work that it queues, which may run after the window is gone:
// such work enters first, and touches the window only when it got in. Thread-safe.

#pragma once

#include "syncer/core/base/mutex.h"

namespace tuvo {

class CallCounter {
 public:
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

  // Gives up the window's own count and waits until every call has left. Returns at once the
  // second time. Must not be called from inside a counted call: it would wait for itself.
  void CloseAndWait();

 private:
  bool TryEnter();
  void Leave();

  syncer::Mutex mutex_;
  syncer::CondVar drained_{&mutex_};
  int count_ = 1;
  bool closed_ = false;
};

}  // namespace tuvo
