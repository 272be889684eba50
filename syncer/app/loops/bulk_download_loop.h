// Downloads the bulk payloads that sync responses announce, one at a time and in the order they
// were announced, and merges each into the store. While URLs wait, the checksum loop is held
// stopped, since it would compare against a store that is still filling; the pass that finds the
// queue empty starts it and runs it at once, so this loop sets off every checksum pass after a
// start.
//
// A download that fails twice in a row is dropped for good (WARN line); one that the store
// refuses is dropped too. A stop during a pass leaves its URL at the front, for the next start.
// A URL already waiting is not queued twice.
//
// Threads. EnqueueUrl may be called from any thread; passes run on the loop's thread. The queue's
// lock is taken before the checksum loop's and this loop's own. Everything the loop is given is
// borrowed and outlives it.

#pragma once

#include <deque>
#include <set>
#include <string>

#include "syncer/app/loops/loop.h"
#include "syncer/core/base/mutex.h"

namespace syncer {

class API;
class ChecksumLoop;
class Database;
class Delegate;

class BulkDownloadLoop final : public Loop {
 public:
  BulkDownloadLoop(API* api, Database* database, Delegate* delegate, ChecksumLoop* checksum_loop);
  ~BulkDownloadLoop() override;

  // Queues the URL unless it waits already, and asks for a pass at once, also during a pass.
  void EnqueueUrl(const std::string& url);

 private:
  void ExecuteUpdate() override;
  std::string LoopName() const override { return "BulkDownloadLoop"; }

  // Takes the URL that the pass handled off the front of the queue.
  void Dequeue(const std::string& url);

  API* const api_;
  Database* const database_;
  Delegate* const delegate_;
  ChecksumLoop* const checksum_loop_;

  Mutex queue_lock_;                   // Guards what follows.
  std::set<std::string> queued_urls_;  // Exactly the URLs of queue_.
  std::deque<std::string> queue_;      // Oldest first.
};

}  // namespace syncer
