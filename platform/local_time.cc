/*
 * Converts through localtime_r, which fills the caller's own tm, so threads share no result.
 */
#include "platform/local_time.h"

namespace platform {

std::optional<std::tm> LocalTime(std::int64_t seconds_since_epoch) {
  const std::time_t time = seconds_since_epoch;
  std::tm local;
  if (!::localtime_r(&time, &local)) return std::nullopt;
  return local;
}

}  // namespace platform
