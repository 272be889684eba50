#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace platform {

// The calendar time in the system's time zone; absent if it is out of the calendar's range.
std::optional<std::tm> LocalTime(std::int64_t seconds_since_epoch);

}  // namespace platform
