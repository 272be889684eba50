// A fetch that runs on a worker thread of its own, and that any number of callers wait on until it
// has come to a stage. The partial handler and the object loader each keep a RequestRegistry of
// them; a subclass says what one run fetches and what a caller's time-out records.
//
// Stages: FETCHING until an applied response announced more data (FIRST_PAGE), then LAST_PAGE once
// a response without more data has been applied. `failed` is independent of the stage: the worker
// sets it on a failed exchange, an answer the store refused or a cancel; a caller sets it when it
// gives up waiting, after which every caller gets false. Every run ends with `done`.
//
// Thread-safe. The worker never takes the registry's lock; a request's lock comes after it, and
// before the metrics recorder's and the preferences' own locks.

#pragma once

#include <cstdint>

#include "syncer/core/base/mutex.h"

namespace syncer {

class InFlightRequest {
 public:
  enum Stage : int { FETCHING = 1, FIRST_PAGE = 2, LAST_PAGE = 3 };

  InFlightRequest() = default;
  InFlightRequest(const InFlightRequest&) = delete;
  InFlightRequest& operator=(const InFlightRequest&) = delete;
  virtual ~InFlightRequest() = default;

  // The worker's body: fetches, then marks the run done and wakes every caller.
  void Run();
  // Waits until the run has reached `stage`, has ended, or `timeout_seconds` have passed. True when
  // the stage came in time and the run has not failed; a stage that did not come fails the run.
  bool Wait(int stage, double timeout_seconds);
  // Asks the worker to stop after its exchange in progress, and waits until the run has ended.
  void Cancel();
  bool IsDone();

 protected:
  // Runs the exchanges of one run, with no lock held.
  virtual void Fetch() = 0;
  // Records that a caller gave up waiting. Called with mutex_ held.
  virtual void RecordTimeout() = 0;

  Mutex mutex_;
  CondVar cond_{&mutex_};
  // Guarded by mutex_.
  int stage_ = FETCHING;
  bool done_ = false;
  bool failed_ = false;
  bool cancelled_ = false;
};

}  // namespace syncer
