// Sends what the engine recorded in the metrics recorder to the service every 10 seconds. What
// could not be sent, and what was taken while the loop stops, goes back into the recorder, so no
// metric is lost; one that the service accepted is never sent again.
//
// Threads: passes run on the loop's thread; the recorder's lock is held only while taking or
// putting back, never during the call. The service client and the recorder are borrowed and
// outlive the loop.

#pragma once

#include <string>

#include "syncer/app/loops/loop.h"

namespace syncer {

class API;
class Metrics;

class MetricsLoop final : public Loop {
 public:
  MetricsLoop(API* api, Metrics* metrics);
  ~MetricsLoop() override;

 private:
  void ExecuteUpdate() override;
  std::string LoopName() const override { return "MetricsLoop"; }

  API* const api_;
  Metrics* const metrics_;
};

}  // namespace syncer
