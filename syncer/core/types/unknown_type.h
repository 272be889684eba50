// The handler of every kind number without a class of its own, including numbers outside the
// enum: it keeps the number, reads the shared fields by reflection and makes no message.

#pragma once

#include <cstdint>

#include "syncer/core/model/type.h"

namespace syncer::types {

class UnknownType : public Type {
 public:
  explicit UnknownType(std::int32_t type) : type_(type) {}

  proto::id::Type type() const override { return static_cast<proto::id::Type>(type_); }

 private:
  const std::int32_t type_;
};

}  // namespace syncer::types
