// Fetches the backlog in the background: sends the checkpoint of the last applied backlog, merges
// the answer into the store, tells the host, and waits as long as the service asks (60 seconds
// when it does not say, or when the call failed) before asking again. The store's apply keeps
// the checkpoint. A negative wait from the service is refused, and the loop then idles until it
// is scheduled again.
//
// Threads: passes run on the loop's thread. Everything it is given is borrowed and outlives it.

#pragma once

#include <string>

#include "syncer/app/loops/loop.h"

namespace syncer {

class API;
class Database;
class Delegate;

class BacklogLoop final : public Loop {
 public:
  BacklogLoop(API* api, Database* database, Delegate* delegate);
  ~BacklogLoop() override;

 private:
  void ExecuteUpdate() override;
  std::string LoopName() const override { return "BacklogLoop"; }

  API* const api_;
  Database* const database_;
  Delegate* const delegate_;
};

}  // namespace syncer
