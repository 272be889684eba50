// Small helpers that the database's source files share: numbers as preference text, and the
// figures of its log lines.

#pragma once

#include <cstdint>
#include <string>

#include "proto/id.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/decimal.h"

namespace syncer::database {

using syncer::DecimalText;

// Milliseconds since a time of timestamp(), with their fraction.
inline double MillisecondsSince(std::int64_t start_usec) {
  return static_cast<double>(timestamp() - start_usec) / 1000.0;
}

// The enum's name of the kind; empty for a number that it does not name.
inline std::string KindName(proto::id::Type kind) {
  return proto::id::Type_IsValid(kind) ? proto::id::Type_Name(kind) : std::string();
}

}  // namespace syncer::database
