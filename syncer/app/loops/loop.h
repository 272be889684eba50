// The base of every background sync loop: one thread of its own, which sleeps until the loop's one
// due time, runs a pass of the subclass's work with no lock held, and sleeps again. Scheduling
// keeps at most one next pass, at the earliest time asked for; it is not a queue. Two passes never
// overlap, and no pass runs while the loop is stopped.
//
// Threads. Every public operation may be called from any thread. The loop's lock is a leaf: the
// store's write path schedules a save while it holds the storage lock. Start and Stop exclude each
// other; Stop waits for the pass in progress and joins the thread, so it must not be called from
// the loop's own thread, and a subclass stops the loop in its destructor before its members go.
//
// Times come from the engine's Clock. Delays are seconds; a negative one is logged and ignored,
// since it may come from the service.

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "syncer/core/base/mutex.h"

namespace syncer {

class Loop {
 public:
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  virtual ~Loop();

  // Starts the thread unless it runs; returns once it runs. A pass that was due when the loop
  // stopped is still due. Logs and leaves the loop stopped if the system has no thread to give.
  void Start();
  // Asks the thread to leave after the pass in progress, if any, and joins it. At once when the
  // loop is stopped.
  void Stop();
  // The same, calling `interrupt` once the pass in progress sees Stopping, and before waiting for
  // it: so that a pass cut short, as by cancelling its exchange, knows that the loop stops. Not
  // called when the loop is stopped.
  void Stop(const std::function<void()>& interrupt);
  // For a pass: whether it should end early because the loop is stopping.
  bool Stopping();

  // Makes a pass due now, whatever was due and whatever blocks earlier scheduling. False while
  // the loop is stopped or stopping, or a pass is in progress.
  bool RunNow();
  // Asks for a pass within `seconds`. Ignored during a pass, while stopped or stopping, and while
  // earlier scheduling is blocked.
  void Schedule(double seconds);
  // The same, but also during a pass: the form by which a pass sets the next one.
  void ScheduleAgain(double seconds);
  // Makes the next pass due in exactly `seconds`, later or not, and blocks Schedule and
  // ScheduleAgain until AllowEarlierSchedule: a back-off. Ignored while stopped or stopping.
  void ScheduleAgainNotBefore(double seconds);
  void AllowEarlierSchedule();

 protected:
  Loop();

  // One pass of the loop's work, on the loop's thread, with no lock of the loop held.
  virtual void ExecuteUpdate() = 0;
  // On the loop's thread, before the first pass after each Start.
  virtual void OnLoopStart() {}
  // The class's name, for the log.
  virtual std::string LoopName() const = 0;

 private:
  // Computes the due time `seconds` from now, or nothing for a negative delay.
  static bool DueTime(double seconds, std::int64_t* due_usec);
  // Under lock_: sets the due time unless an earlier one is pending.
  void ScheduleLocked(std::int64_t due_usec);
  // The thread's body.
  void Run();
  // Under lock_: sleeps until a pass is due or a stop is asked for; true for a pass.
  bool WaitForPass();

  Mutex lock_;             // Guards everything below.
  bool running_ = false;   // The thread is inside Run.
  bool starting_ = false;  // Start is creating the thread.
  bool stopping_ = false;  // Stop has asked the thread to leave, and has not yet joined it.
  bool in_loop_ = false;   // A pass is in progress.
  std::int64_t scheduled_time_ = 0;  // When the next pass is due; 0 for none.
  bool allow_earlier_ = true;        // False during a back-off.
  std::thread thread_;
  CondVar started_cv_{&lock_};  // running_ was set.
  CondVar wake_cv_{&lock_};     // The loop's thread sleeps on it.
  CondVar stopped_cv_{&lock_};  // running_ was cleared.
  CondVar idle_cv_{&lock_};     // A Start or a Stop has ended.
};

}  // namespace syncer
