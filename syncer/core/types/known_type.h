// The handler of a kind that has a message class: reads the shared fields through the class's own
// accessors, so by name (a section's temp_id is its field 17), and makes messages of the class.
// Each kind's class derives from it and names its kind.

#pragma once

#include <memory>
#include <string>

#include "syncer/core/model/type.h"

namespace syncer::types {

template <typename T>
class KnownType : public Type {
 public:
  std::string id(const Message& msg) const override { return Cast(msg).id(); }
  std::int64_t sequence(const Message& msg) const override { return Cast(msg).sequence(); }
  std::int64_t overlay_sequence(const Message& msg) const override {
    return Cast(msg).overlay_sequence();
  }
  bool deleted(const Message& msg) const override { return Cast(msg).deleted(); }
  std::string temp_id(const Message& msg) const override { return Cast(msg).temp_id(); }
  // A root id that is present but empty stays empty here.
  std::string root_id(const Message& msg) const override {
    const T& object = Cast(msg);
    return object.has_root_id() ? object.root_id() : object.id();
  }
  std::uint64_t part_checksum(const Message& msg) const override {
    return Cast(msg).part_checksum();
  }
  std::uint64_t modality(const Message& msg) const override { return Cast(msg).modality(); }
  bool is_guest(const Message& msg) const override { return Cast(msg).is_guest(); }
  bool dirty(const Message& msg) const override { return Cast(msg).dirty_size() > 0; }
  bool pending(const Message& msg) const override { return Cast(msg).pending_size() > 0; }

  std::unique_ptr<Message> New() const override { return std::make_unique<T>(); }

 protected:
  // Callers pass only messages of the class: the store tests Holds before any hook runs.
  static const T& Cast(const Message& msg) { return static_cast<const T&>(msg); }

  const google::protobuf::Descriptor* descriptor() const override { return T::descriptor(); }
};

}  // namespace syncer::types
