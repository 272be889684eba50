// The application as the store sees it: the loops that a write wakes, and the metrics it records.

#pragma once

#include <map>
#include <string>

namespace syncer {

using MetricArguments = std::map<std::string, std::string>;

// What the store asks of the application above it. The calls come on any thread, with the storage
// lock held, so an implementation takes only leaf locks and never waits for a loop's pass.
class NetworkDelegate {
 public:
  // Asks for a save of the local changes within `seconds`, which is never negative.
  virtual void ScheduleSavePayloads(double seconds) = 0;
  // A write has recorded a parcel to download.
  virtual void ScheduleParcels() = 0;
  // A write has recorded a parcel that needs more work before it can be used.
  virtual void SchedulePendingParcels() = 0;

  virtual void RecordMetric(const std::string& name, const MetricArguments& arguments) = 0;
  virtual void RecordMetric(const std::string& name) = 0;

 protected:
  ~NetworkDelegate() = default;
};

}  // namespace syncer
