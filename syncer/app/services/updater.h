// Brings the store up to date through the service's "update" endpoint ("zero-update" for a store
// without a checkpoint) for any number of callers, and coalesces them: every call that comes while
// a batch waits to start joins it, and one sequence of exchanges serves them all. A batch starts at
// once when no fetch runs; otherwise one second after the running fetch began, or when it ends if
// that is sooner. Each caller waits, with a time-out, for the result of the batch that served it.
//
// Threads: Update from any thread, several at once; Resume and Stop from the owner's start and stop
// paths. Each batch runs on a worker thread of the updater's own, joined once it has ended and at
// the latest by the destructor. Stop waits for each exchange in flight, so the owner makes the
// service client fail its calls first. The context and the recorder are borrowed.

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "syncer/core/base/mutex.h"

namespace syncer {

class Metrics;
class SyncContext;

class Updater {
 public:
  virtual ~Updater() = default;
  // Waits for a stop in progress to end, then lets updates in again.
  virtual void Resume() = 0;
  // Refuses new updates, and waits until every batch has ended; their callers get false.
  virtual void Stop() = 0;
  // Joins or starts a batch and waits for it. True when its exchanges succeeded and the store took
  // every answer; false when refused, timed out, failed or stopped. `requested` does not change
  // what is fetched: every batch fetches from the stored checkpoint.
  virtual bool Update(const std::map<std::string, std::string>& requested,
                      float timeout_seconds) = 0;
};

class UpdaterImpl final : public Updater {
 public:
  UpdaterImpl(SyncContext* context, Metrics* metrics);
  UpdaterImpl(const UpdaterImpl&) = delete;
  UpdaterImpl& operator=(const UpdaterImpl&) = delete;
  ~UpdaterImpl() override;

  void Resume() override;
  void Stop() override;
  bool Update(const std::map<std::string, std::string>& requested, float timeout_seconds) override;

 private:
  // One batch, from its pacing wait to its result.
  void Run(std::int64_t not_before_usec);
  // The exchanges of one batch. Called with no lock held.
  bool Fetch();
  // Gives the claimed tickets their result and ends the worker. Called with mutex_ held.
  void Finish(const std::set<int>& claimed, bool result);
  // Joins the workers that have ended. Called with mutex_ held; they no longer take it.
  void JoinEndedWorkers();

  SyncContext* const context_;
  Metrics* const metrics_;

  Mutex mutex_;
  CondVar cond_{&mutex_};  // Woken when a batch, a resume or a stop ends.
  int resumers_ = 0;
  bool stopping_ = false;
  bool stopped_ = false;
  bool destroying_ = false;
  std::set<int> pending_tickets_;    // Of callers that no batch has claimed yet.
  std::set<int> abandoned_tickets_;  // Of callers that gave up; their results are dropped.
  int fetching_ = 0;
  int workers_ = 0;
  int next_ticket_ = 0;
  std::int64_t last_fetch_start_usec_ = 0;
  std::map<int, bool> results_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> ended_;
};

}  // namespace syncer
