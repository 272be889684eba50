// The engine's client metrics, held in memory until the metrics loop sends them: named events with
// string arguments, and the editor's performance timings. One recorder serves the whole engine.
//
// Thread-safe: any thread may record, whatever locks it holds, since the recorder's own locks come
// after every other lock of the engine but the log's. Nothing is kept on disk: what is queued when
// the recorder is destroyed is lost. The queue has no bound; a failed send puts it all back.

#pragma once

#include <map>
#include <string>
#include <thread>

#include "proto/api.pb.h"
#include "syncer/core/base/mutex.h"
#include "syncer/core/model/network_delegate.h"

namespace syncer {

// Whether a metric name holds only ASCII letters, digits and underscores; logs any other.
bool IsValidName(const std::string& name);

class Metrics {
 public:
  Metrics() = default;
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  // Queues a copy stamped with the current time, and with the calling thread's source navigation
  // id unless it names one itself. A metric with an invalid name is logged and dropped.
  void AddMetric(const proto::metrics::Metric& metric);
  // The arguments go in ascending order of name.
  void RecordMetric(const std::string& name, const MetricArguments& arguments);
  void RecordMetric(const std::string& name);

  // Timings are queued as they are, without a check or a stamp.
  void AddClientperfMetric(const proto::metrics::ClientperfMetric& metric);
  void RecordClientperfMetric(proto::clientperf::Metric metric, double time);

  // Replaces `out` with everything queued, and empties the queue. True when `out` holds anything.
  bool TakePendingMetrics(proto::api::RecordMetricsRequest* out);
  // Queues a taken request's metrics and timings again; the metrics are stamped anew.
  void RequeueMetrics(const proto::api::RecordMetricsRequest& request);

  // The calling thread's source navigation id, which its metrics carry while it is set.
  void SetSourceNavActionId(const std::string& id);
  std::string GetSourceNavActionId();
  void ClearSourceNavActionId();

 private:
  Mutex lock_;  // Taken before source_nav_lock_.
  proto::api::RecordMetricsRequest pending_;
  Mutex source_nav_lock_;
  std::map<std::thread::id, std::string> source_nav_action_ids_;
};

}  // namespace syncer
