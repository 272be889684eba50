// What the handlers and the fetchers need of the application that owns them: the service client,
// the store, the metrics recorder, the one road by which a response of the service reaches the
// store and the host, the inbox update, and the element resources. `Application` implements it;
// a test can supply its own.
//
// Every operation may be called from any thread, several at once, with no lock held: each may
// call the service or the host. The context outlives whatever it is handed to.

#pragma once

#include <string>

namespace proto::api {
class SyncerResponse;
}  // namespace proto::api

namespace syncer {

class API;
class Changes;
class Database;
class ElementResourceStore;
class Metrics;
enum Source_Type : int;

class SyncContext {
 public:
  virtual API* api() = 0;
  virtual Database* database() = 0;
  virtual Metrics* metrics() = 0;

  // Merges a response of the service into the store under `source`, records what changed in
  // `changes`, and tells the host. A `root_id` of a thread, a folder, or a document with a thread,
  // is then known to agree with the service. False, with the host told nothing, when the store
  // refused the response: the caller reports `changes`, which says whether a write failed.
  virtual bool UpdateFromNetwork(const proto::api::SyncerResponse& response, Source_Type source,
                                 const std::string& root_id, Changes* changes) = 0;
  // The same into a change set of network origin of its own, which nobody else reports: when the
  // store refused the response for a failed write, the host hears of that write.
  bool UpdateFromNetwork(const proto::api::SyncerResponse& response, Source_Type source,
                         const std::string& root_id);
  bool UpdateFromNetwork(const proto::api::SyncerResponse& response, Source_Type source);
  // Tells the host of a write that failed in `changes`, applied under `source`, as every loop
  // tells it; nothing for a change set without one.
  virtual void TellHostOfFailedWrite(const Changes& changes, Source_Type source) = 0;

  // Fetches and applies what changed on the service since the last update. Blocks until that has
  // ended or timed out; true when it was applied.
  virtual bool UpdateInbox(bool user_initiated) = 0;

  // The files of embedded elements on disk; null when there are none.
  virtual ElementResourceStore* element_resources() = 0;

 protected:
  ~SyncContext() = default;
};

}  // namespace syncer
