// The arguments with fixed keys that several handlers attach to the metrics they record, each as
// the (key, value) pair that Metrics::RecordMetric takes in its map.

#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <utility>

namespace syncer {

using MetricArgument = std::pair<const std::string, std::string>;

inline MetricArgument AnnotationIdArgument(std::string annotation_id) {
  return {"annotation_id", std::move(annotation_id)};
}
inline MetricArgument NumRecipientsArgument(std::size_t count) {
  char digits[24];
  char* const end = std::to_chars(digits, digits + sizeof digits, count).ptr;
  return {"num_recipients", std::string(digits, end)};
}
// `recipient_ids` as the handler spells the user ids out.
inline MetricArgument RecipientIdsArgument(std::string recipient_ids) {
  return {"recipient_ids", std::move(recipient_ids)};
}
inline MetricArgument WorkgroupIdArgument(std::string workgroup_id) {
  return {"workgroup_id", std::move(workgroup_id)};
}
inline MetricArgument MessageTypeArgument(std::string message_type) {
  return {"message_type", std::move(message_type)};
}
inline MetricArgument PinArgument(const char* pin) { return {"pin", pin}; }

}  // namespace syncer
