/*
 * Collects named events and timings in one request message that a caller later takes whole. Named
 * events go through AddMetric, which checks the name, stamps the time and adds the calling
 * thread's navigation id; timings are only appended. A batch that is put back goes through the
 * same two paths. The queue and the per-thread ids have a lock each.
 */
#include "syncer/app/services/metrics.h"

#include <re2/re2.h>

#include <algorithm>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/log.h"

namespace syncer {
namespace {

constexpr char SOURCE_NAV_ACTION_ID_[] = "source_nav_action_id";

}  // namespace

// PartialMatch looks for one forbidden character anywhere, so a match means failure: "load_object"
// passes, "load-object" fails at the hyphen. An empty name contains none and passes.
bool IsValidName(const std::string& name) {
  // Never destroyed, so that threads may record while the process exits. Read as Latin-1, so
  // that every byte is a character: in UTF-8 a byte that begins no sequence would match nothing.
  static const RE2* const sIllegalCharacter = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return new RE2("[^a-zA-Z0-9_]", options);
  }();
  if (RE2::PartialMatch(name, *sIllegalCharacter)) {
    LOG(ERROR) << "Illegal character in metric name: " << name;
    return false;
  }
  return true;
}

void Metrics::AddMetric(const proto::metrics::Metric& metric) {
  if (!IsValidName(metric.name())) return;

  Lock lock(&lock_);
  proto::metrics::Metric* queued = pending_.add_metrics();
  *queued = metric;
  queued->set_client_usec(timestamp());

  // Takes source_nav_lock_ while lock_ is held, so code that holds source_nav_lock_ must not call
  // AddMetric. An empty id counts as unset.
  const std::string source_nav_action_id = GetSourceNavActionId();
  const bool named = std::ranges::any_of(queued->arguments(), [](const auto& argument) {
    return argument.name() == SOURCE_NAV_ACTION_ID_;
  });
  if (!source_nav_action_id.empty() && !named) {
    proto::metrics::Metric_Argument* argument = queued->add_arguments();
    argument->set_name(SOURCE_NAV_ACTION_ID_);
    argument->set_value(source_nav_action_id);
  }
}

void Metrics::RecordMetric(const std::string& name, const MetricArguments& arguments) {
  proto::metrics::Metric metric;
  metric.set_name(name);
  for (const auto& [key, value] : arguments) {
    proto::metrics::Metric_Argument* argument = metric.add_arguments();
    argument->set_name(key);
    argument->set_value(value);
  }
  AddMetric(metric);
}

void Metrics::RecordMetric(const std::string& name) {
  static const MetricArguments* const sNoArguments = new MetricArguments;
  RecordMetric(name, *sNoArguments);
}

void Metrics::AddClientperfMetric(const proto::metrics::ClientperfMetric& metric) {
  Lock lock(&lock_);
  *pending_.add_clientperf_metrics() = metric;
}

void Metrics::RecordClientperfMetric(proto::clientperf::Metric metric, double time) {
  proto::metrics::ClientperfMetric timing;
  timing.set_metric(metric);
  timing.set_time(time);
  AddClientperfMetric(timing);
}

bool Metrics::TakePendingMetrics(proto::api::RecordMetricsRequest* out) {
  Lock lock(&lock_);
  // Cleared before the swap, since whatever `out` still held would otherwise become the new queue.
  out->Clear();
  out->Swap(&pending_);
  return out->metrics_size() > 0 || out->clientperf_metrics_size() > 0;
}

// The metrics land behind those recorded since the take. One that already carries a navigation id
// keeps it, as AddMetric adds no second one.
void Metrics::RequeueMetrics(const proto::api::RecordMetricsRequest& request) {
  for (const proto::metrics::Metric& metric : request.metrics()) AddMetric(metric);
  for (const proto::metrics::ClientperfMetric& timing : request.clientperf_metrics()) {
    AddClientperfMetric(timing);
  }
}

void Metrics::SetSourceNavActionId(const std::string& id) {
  Lock lock(&source_nav_lock_);
  source_nav_action_ids_[std::this_thread::get_id()] = id;
}

std::string Metrics::GetSourceNavActionId() {
  Lock lock(&source_nav_lock_);
  const auto found = source_nav_action_ids_.find(std::this_thread::get_id());
  return found == source_nav_action_ids_.end() ? std::string() : found->second;
}

// An entry outlives its thread, and a later thread may be given the same thread id, so a thread
// that sets a navigation id must clear it before it ends.
void Metrics::ClearSourceNavActionId() {
  Lock lock(&source_nav_lock_);
  source_nav_action_ids_.erase(std::this_thread::get_id());
}

}  // namespace syncer
