// Small helpers that the database's source files share: numbers as preference text, and the
// figures of its log lines.

#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>

#include "proto/id.pb.h"
#include "syncer/core/base/clock.h"

namespace syncer::database {

// Decimal ASCII whatever the locale: a minus sign only when negative, no leading zeros.
template <std::integral T>
std::string DecimalText(T value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Milliseconds since a time of timestamp(), with their fraction.
inline double MillisecondsSince(std::int64_t start_usec) {
  return static_cast<double>(timestamp() - start_usec) / 1000.0;
}

// The enum's name of the kind; empty for a number that it does not name.
inline std::string KindName(proto::id::Type kind) {
  return proto::id::Type_IsValid(kind) ? proto::id::Type_Name(kind) : std::string();
}

}  // namespace syncer::database
