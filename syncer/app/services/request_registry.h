// The requests in flight of one fetcher, by key, each with its worker thread. Callers that name the
// same key share one request and one worker. Stop refuses new callers, cancels every request, and
// waits until every worker has ended and every caller has left; Start lets callers in again.
//
// Threads: Await from any thread, several at once; Start and Stop from the owner's start and stop
// paths. Each worker is joined once its run has ended, when its request leaves the registry (at
// the end of every Await, and in Stop) or when the registry is destroyed, which must come after a
// Stop. The registry's lock comes before every request's lock; no caller holds it while it waits.

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "syncer/app/services/in_flight_request.h"
#include "syncer/core/base/mutex.h"

namespace syncer {

template <typename Request>
class RequestRegistry {
 public:
  RequestRegistry() = default;
  RequestRegistry(const RequestRegistry&) = delete;
  RequestRegistry& operator=(const RequestRegistry&) = delete;
  ~RequestRegistry() { Stop(); }

  // Finds the request under `key`, or makes one with `make` and starts its worker, then calls
  // `wait` with it and returns what that returns. Nothing at once, without calling either, while
  // stopped.
  template <typename Make, typename WaitFor>
  std::optional<bool> Await(const std::string& key, Make make, WaitFor wait) {
    std::shared_ptr<Request> request;
    {
      Lock lock(&mutex_);
      if (stopped_) return std::nullopt;
      ++waiters_;
      auto found = entries_.find(key);
      if (found == entries_.end()) {
        std::shared_ptr<Request> made = make();
        std::thread worker([made] { made->Run(); });
        found = entries_.emplace(key, Entry{std::move(made), std::move(worker)}).first;
      }
      request = found->second.request;
    }
    const bool result = wait(*request);
    Lock lock(&mutex_);
    --waiters_;
    cond_.notify_all();
    RemoveFinishedRequests();
    return result;
  }

  // Leaves the stopped state. Returns the number of requests registered then, or -1 when the
  // registry was not stopped.
  int Start() {
    Lock lock(&mutex_);
    if (!stopped_) return -1;
    stopped_ = false;
    return static_cast<int>(entries_.size());
  }

  // A Start that comes while this waits for its callers lets new requests in; those stay
  // registered and running.
  void Stop() {
    Lock lock(&mutex_);
    stopped_ = true;
    for (auto& [key, entry] : entries_) entry.request->Cancel();
    while (waiters_ > 0) cond_.Wait();
    RemoveFinishedRequests();
  }

 private:
  struct Entry {
    std::shared_ptr<Request> request;
    std::thread worker;
  };

  // The workers of finished requests are about to end, and never take mutex_: joining them under
  // it is short and safe.
  void RemoveFinishedRequests() {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (!it->second.request->IsDone()) {
        ++it;
        continue;
      }
      it->second.worker.join();
      it = entries_.erase(it);
    }
  }

  Mutex mutex_;
  CondVar cond_{&mutex_};  // Woken whenever a caller leaves Await.
  std::map<std::string, Entry> entries_;
  int waiters_ = 0;
  bool stopped_ = false;
};

}  // namespace syncer
