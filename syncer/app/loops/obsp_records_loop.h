// Tells the CRM record service, once a minute, which records the store holds and how current
// each copy is (one header per stored record, sent even when there is none), and merges what it
// answers. Only while the feature flag `obsp_record_syncing` is on; while it is off the loop
// reads the flags again every minute. A failed upload is tried again after 10 seconds.
//
// Threads: passes run on the loop's thread. Everything it is given is borrowed and outlives it.

#pragma once

#include <string>

#include "syncer/app/loops/loop.h"

namespace syncer {

class API;
class Database;
class Delegate;

class ObspRecordsLoop final : public Loop {
 public:
  ObspRecordsLoop(API* api, Database* database, Delegate* delegate);
  ~ObspRecordsLoop() override;

 private:
  void ExecuteUpdate() override;
  std::string LoopName() const override { return "ObspRecordsLoop"; }

  API* const api_;
  Database* const database_;
  Delegate* const delegate_;
};

}  // namespace syncer
