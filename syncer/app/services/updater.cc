/*
 * Serves concurrent update calls in batches. Update takes a ticket, starts a worker if no batch is
 * waiting, and sleeps on the shared condition until its ticket has a result or its time is up. The
 * worker's Run paces itself, claims the waiting tickets, calls Fetch without the lock, and posts
 * one result for them through Finish. Stop and Resume move the flags under the same mutex.
 */
#include "syncer/app/services/updater.h"

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/services/metrics.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/database/database.h"

namespace syncer {
namespace {

// A new fetch starts at most this long after the running one began.
constexpr std::int64_t FETCH_PACE_USEC_ = 1'000'000;

}  // namespace

UpdaterImpl::UpdaterImpl(SyncContext* context, Metrics* metrics)
    : context_(context), metrics_(metrics) {}

UpdaterImpl::~UpdaterImpl() {
  {
    // Set before Stop, so that a Resume waiting for that stop to end cannot clear `stopped_`
    // again.
    Lock lock(&mutex_);
    destroying_ = true;
  }
  Stop();
  Lock lock(&mutex_);
  while (resumers_ > 0 || stopping_) cond_.Wait();
  JoinEndedWorkers();
}

bool UpdaterImpl::Update(const std::map<std::string, std::string>&, float timeout_seconds) {
  const auto deadline = static_cast<std::int64_t>(static_cast<double>(timestamp()) +
                                                  static_cast<double>(timeout_seconds) * 1e6);
  Lock lock(&mutex_);
  if (stopping_ || stopped_) return false;
  JoinEndedWorkers();

  const int ticket = next_ticket_++;
  // An empty set means that no batch is waiting, so this caller starts one; later callers only add
  // their tickets. The mutex stays held until the wait below, so the worker can neither claim
  // before this ticket is in nor end before its thread is in `threads_`.
  if (pending_tickets_.empty()) {
    // With a fetch begun at 5,000,000 the batch may wait until 6,000,000; zero means no wait.
    const std::int64_t not_before = fetching_ > 0 ? last_fetch_start_usec_ + FETCH_PACE_USEC_ : 0;
    ++workers_;
    std::thread worker([this, not_before] { Run(not_before); });
    threads_.emplace(worker.get_id(), std::move(worker));
  }
  pending_tickets_.insert(ticket);

  while (!results_.contains(ticket) && timestamp() < deadline) cond_.WaitUntil(deadline);
  const auto found = results_.find(ticket);
  if (found == results_.end()) {
    // Tells Finish to drop this ticket's result, which nobody would collect.
    abandoned_tickets_.insert(ticket);
    return false;
  }
  const bool result = found->second;
  results_.erase(found);
  return result;
}

void UpdaterImpl::Run(std::int64_t not_before_usec) {
  std::set<int> claimed;
  {
    Lock lock(&mutex_);
    // The end of the running fetch wakes this, and the batch then goes at once.
    while (fetching_ > 0 && !stopping_ && timestamp() < not_before_usec) {
      cond_.WaitUntil(not_before_usec);
    }
    // Emptying the set closes this batch: the next Update starts another.
    claimed.swap(pending_tickets_);
    if (stopping_) {
      Finish(claimed, false);
      return;
    }
    ++fetching_;
    last_fetch_start_usec_ = timestamp();
  }
  const bool result = Fetch();
  Lock lock(&mutex_);
  --fetching_;
  Finish(claimed, result);
}

bool UpdaterImpl::Fetch() {
  proto::api::UpdateRequest request;
  context_->database()->PrepareUpdateRequest(&request);
  for (;;) {
    proto::api::SyncerResponse response;
    API* api = context_->api();
    const bool answered = request.checkpoint_usec() > 0 ? api->Update(request, &response)
                                                        : api->ZeroUpdate(request, &response);
    if (!answered) {
      metrics_->RecordMetric("update_failure");
      return false;
    }
    {
      // A stop may have begun during the exchange; its answer is then not applied.
      Lock lock(&mutex_);
      if (stopping_) return false;
    }
    const bool applied = context_->UpdateFromNetwork(response, Source::PARTIAL);
    if (!response.more_data()) {
      metrics_->RecordMetric("update_complete");
      return applied;
    }
    // A refused page ends the batch: the next one would carry the checkpoint past it.
    if (!applied) return false;
  }
}

void UpdaterImpl::Finish(const std::set<int>& claimed, bool result) {
  for (const int ticket : claimed) {
    if (abandoned_tickets_.erase(ticket) == 0) results_[ticket] = result;
  }
  --workers_;
  // A thread cannot join itself, so it leaves its id for JoinEndedWorkers.
  ended_.push_back(std::this_thread::get_id());
  cond_.notify_all();
}

void UpdaterImpl::JoinEndedWorkers() {
  for (const std::thread::id id : ended_) {
    const auto found = threads_.find(id);
    if (found == threads_.end()) continue;
    found->second.join();
    threads_.erase(found);
  }
  ended_.clear();
}

void UpdaterImpl::Resume() {
  Lock lock(&mutex_);
  if (!stopped_ && !stopping_ && !destroying_) return;
  ++resumers_;
  while (stopping_) cond_.Wait();
  if (!destroying_) stopped_ = false;
  --resumers_;
  cond_.notify_all();
}

void UpdaterImpl::Stop() {
  Lock lock(&mutex_);
  if (stopped_) return;
  stopping_ = true;
  // A batch in its pacing wait ends at once.
  cond_.notify_all();
  while (workers_ > 0) cond_.Wait();
  stopping_ = false;
  stopped_ = true;
  cond_.notify_all();
  JoinEndedWorkers();
}

}  // namespace syncer
