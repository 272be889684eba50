// The fields that every stored object declares, by number, and the one way to find one of them in
// a message whose class is not known. Code that knows the class uses its accessors instead.
// Thread-safe; a field that a message lacks, or declares with another type, is not found.

#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace syncer::fields {

inline constexpr int ID_FIELD_ = 1;
inline constexpr int SEQUENCE_FIELD_ = 2;
inline constexpr int DELETED_FIELD_ = 3;
// The numbers of the fields changed locally and not yet claimed, and of those claimed and sent.
inline constexpr int DIRTY_FIELD_ = 4;
inline constexpr int PENDING_FIELD_ = 5;
inline constexpr int TEMP_ID_FIELD_ = 100;
inline constexpr int ROOT_ID_FIELD_ = 102;
inline constexpr int PART_CHECKSUM_FIELD_ = 103;
inline constexpr int MODALITY_FIELD_ = 104;
inline constexpr int IS_GUEST_FIELD_ = 105;
inline constexpr int OVERLAY_SEQUENCE_FIELD_ = 115;
// Where an object came from, on the kinds that record it.
inline constexpr int SOURCE_FIELD_ = 300;

// The field of that number, C++ type and arity, or null.
inline const google::protobuf::FieldDescriptor* Field(
    const google::protobuf::Message& message, int number,
    google::protobuf::FieldDescriptor::CppType type, bool repeated = false) {
  const google::protobuf::FieldDescriptor* field =
      message.GetDescriptor()->FindFieldByNumber(number);
  if (field == nullptr || field->cpp_type() != type || field->is_repeated() != repeated) {
    return nullptr;
  }
  return field;
}

}  // namespace syncer::fields
