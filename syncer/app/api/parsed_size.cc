#include "syncer/app/api/parsed_size.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace syncer {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::UnknownField;
using google::protobuf::UnknownFieldSet;

enum WireType {
  VARINT = 0,
  FIXED64 = 1,
  LENGTH_DELIMITED = 2,
  START_GROUP = 3,
  END_GROUP = 4,
  FIXED32 = 5
};

// The parser reads a tag or a length in at most 5 bytes, any other number in at most 10.
constexpr int LONGEST_TAG_ = 5;
constexpr int LONGEST_VARINT_ = 10;
constexpr std::uint64_t LONGEST_LENGTH_ = INT32_MAX;
// Numbers up to this one are looked up in an array of their own for each message class.
constexpr int LARGEST_LISTED_FIELD_ = 512;

// What the allocator takes for a block: a header of 8 bytes beside what was asked, in steps of 16,
// and 32 at least.
constexpr std::size_t Block(std::size_t bytes) {
  return std::max<std::size_t>(32, (bytes + 8 + 15) / 16 * 16);
}

// A repeated field's array at least doubles as it grows, from a first one of four pointers and a
// header: an element takes two slots.
constexpr std::size_t FIRST_ARRAY_ = Block(8 + 4 * sizeof(void*));
// The first unknown field of a message makes the set that holds them, and that set's array.
constexpr std::size_t FIRST_UNKNOWN_ =
    Block(sizeof(void*) + sizeof(UnknownFieldSet)) + Block(sizeof(UnknownField));
constexpr std::size_t UNKNOWN_FIELD_ = 2 * sizeof(UnknownField);

// A string object on the heap, and beyond its inline capacity the characters.
std::size_t StringCost(std::size_t length) {
  static const std::size_t inline_capacity = std::string().capacity();
  std::size_t cost = Block(sizeof(std::string));
  // A string first grows to at least twice its inline capacity.
  if (length > inline_capacity) cost += Block(std::max(length, 2 * inline_capacity) + 1);
  return cost;
}

// The size of one element of a repeated scalar field, in its array.
std::size_t ScalarSize(const FieldDescriptor& field) {
  switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT64:
    case FieldDescriptor::CPPTYPE_UINT64:
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return 8;
    case FieldDescriptor::CPPTYPE_BOOL:
      return 1;
    default:
      return 4;
  }
}

// The wire type of one element of a field that is not packed.
WireType WireTypeOf(const FieldDescriptor& field) {
  switch (field.type()) {
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
    case FieldDescriptor::TYPE_DOUBLE:
      return FIXED64;
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
    case FieldDescriptor::TYPE_FLOAT:
      return FIXED32;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
      return LENGTH_DELIMITED;
    case FieldDescriptor::TYPE_GROUP:
      return START_GROUP;
    default:
      return VARINT;
  }
}

// What the walk needs to know of a field, worked out once for each class.
struct Facts {
  explicit Facts(const FieldDescriptor* of = nullptr) : field(of) {
    if (!field) return;
    wire_type = WireTypeOf(*field);
    scalar_size = static_cast<std::uint8_t>(ScalarSize(*field));
    repeated = field->is_repeated();
    packable = field->is_packable();
    message = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    // A proto2 enum keeps a number that it does not declare among the unknown fields.
    closed_enum = field->type() == FieldDescriptor::TYPE_ENUM &&
                  field->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO2;
  }

  bool IsKnownValue(std::uint64_t value) const {
    return !closed_enum ||
           field->enum_type()->FindValueByNumber(static_cast<std::int32_t>(value)) != nullptr;
  }

  const FieldDescriptor* field;  // Null for a field that the class does not declare.
  WireType wire_type = VARINT;
  std::uint8_t scalar_size = 0;
  bool repeated = false;
  bool packable = false;
  bool message = false;
  bool closed_enum = false;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : next_(bytes.data()), end_(next_ + bytes.size()) {}

  bool empty() const { return next_ == end_; }

  // The low 64 bits of a number of at most `longest` bytes.
  bool Varint(std::uint64_t* value, int longest = LONGEST_VARINT_) {
    if (next_ != end_ && static_cast<std::uint8_t>(*next_) < 0x80) {
      *value = static_cast<std::uint8_t>(*next_++);
      return true;
    }
    *value = 0;
    for (int i = 0; i < longest && next_ != end_; ++i) {
      const auto byte = static_cast<std::uint8_t>(*next_++);
      *value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
      if (byte < 0x80) return true;
    }
    return false;
  }

  bool Skip(std::size_t count) { return Take(count).has_value(); }

  std::optional<std::string_view> Take(std::size_t count) {
    if (static_cast<std::size_t>(end_ - next_) < count) return std::nullopt;
    const std::string_view taken(next_, count);
    next_ += count;
    return taken;
  }

 private:
  const char* next_;
  const char* end_;
};

class Walker {
 public:
  Walker(google::protobuf::MessageFactory* factory, std::size_t limit)
      : factory_(factory), limit_(limit) {}

  std::size_t total() const { return total_; }
  bool over() const { return total_ > limit_; }

  // The fields of a message of class `type`, up to the end of `in`. False if the bytes are
  // malformed or the limit is passed.
  bool Walk(const Descriptor& type, Reader& in) { return Walk(&ClassOf(&type), in, 0, 0); }

 private:
  struct Class {
    const Descriptor* type;
    std::size_t object_size;
    std::vector<Facts> fields;  // By number.
  };

  // As above, for a class (an unknown group if null) at a depth of nesting; a group ends at its
  // end tag.
  bool Walk(const Class* type, Reader& in, int depth, std::uint32_t group_number);
  // The field that the last element belonged to, since a repeated field's elements usually come
  // one after another.
  struct Run {
    std::uint32_t number = 0;
    bool unknown = false;
  };

  bool Field(const Class* type, std::uint32_t number, WireType wire_type, Reader& in, int depth,
             Run* run);
  bool Nested(const Descriptor* type, Reader& in, int depth, std::uint32_t group_number);
  void Packed(const Facts& field, std::uint32_t number, std::string_view bytes, Run* run);
  void Element(const Facts& field, std::uint32_t number, std::size_t slot_size, Run* run,
               std::size_t count = 1);
  void Unknown(Run* run, std::size_t count = 1);
  const Class& ClassOf(const Descriptor* type);
  static Facts FindField(const Class& type, std::uint32_t number);

  google::protobuf::MessageFactory* const factory_;
  const std::size_t limit_;
  std::size_t total_ = 0;
  std::unordered_map<const Descriptor*, Class> classes_;
};

bool Walker::Walk(const Class* type, Reader& in, int depth, std::uint32_t group_number) {
  Run run;
  while (!in.empty()) {
    std::uint64_t tag;
    if (!in.Varint(&tag, LONGEST_TAG_)) return false;
    const auto number = static_cast<std::uint32_t>(tag) >> 3;
    const auto wire_type = static_cast<WireType>(tag & 7);
    if (number == 0) return false;
    if (wire_type == END_GROUP) return number == group_number;
    if (!Field(type, number, wire_type, in, depth, &run) || over()) return false;
  }
  return group_number == 0;
}

bool Walker::Field(const Class* type, std::uint32_t number, WireType wire_type, Reader& in,
                   int depth, Run* run) {
  const Facts field = type ? FindField(*type, number) : Facts();
  const bool expected = field.field && field.wire_type == wire_type;
  switch (wire_type) {
    case VARINT: {
      std::uint64_t value;
      if (!in.Varint(&value)) return false;
      if (expected && field.IsKnownValue(value)) {
        Element(field, number, field.scalar_size, run);
      } else {
        Unknown(run);
      }
      return true;
    }
    case FIXED64:
    case FIXED32:
      if (expected) {
        Element(field, number, field.scalar_size, run);
      } else {
        Unknown(run);
      }
      return in.Skip(wire_type == FIXED64 ? 8 : 4);
    case LENGTH_DELIMITED: {
      std::uint64_t length;
      if (!in.Varint(&length, LONGEST_TAG_) || length > LONGEST_LENGTH_) return false;
      const std::optional<std::string_view> bytes = in.Take(length);
      if (!bytes) return false;
      if (!field.field || (!expected && !field.packable)) {
        Unknown(run);
        total_ += StringCost(length);
      } else if (!expected) {
        Packed(field, number, *bytes, run);
      } else if (field.message) {
        Element(field, number, sizeof(void*), run);
        Reader nested(*bytes);
        return Nested(field.field->message_type(), nested, depth, 0);
      } else {
        Element(field, number, sizeof(void*), run);
        total_ += StringCost(length);
      }
      return true;
    }
    case START_GROUP:
      if (expected) {
        Element(field, number, sizeof(void*), run);
        return Nested(field.field->message_type(), in, depth, number);
      }
      Unknown(run);
      total_ += Block(sizeof(UnknownFieldSet));
      return Nested(nullptr, in, depth, number);
    default:
      return false;
  }
}

// A message or group inside another.
bool Walker::Nested(const Descriptor* type, Reader& in, int depth, std::uint32_t group_number) {
  if (depth >= google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit()) return false;
  const Class* found = type ? &ClassOf(type) : nullptr;
  if (found) total_ += Block(found->object_size);
  return Walk(found, in, depth + 1, group_number);
}

// Elements of a repeated scalar field, one after another in one length-delimited field.
void Walker::Packed(const Facts& field, std::uint32_t number, std::string_view bytes, Run* run) {
  std::size_t count = 0;
  std::size_t unknown = 0;
  switch (field.wire_type) {
    case FIXED64:
      count = bytes.size() / 8;
      break;
    case FIXED32:
      count = bytes.size() / 4;
      break;
    default: {
      Reader values(bytes);
      std::uint64_t value;
      while (values.Varint(&value)) ++(field.IsKnownValue(value) ? count : unknown);
    }
  }
  if (count > 0) Element(field, number, field.scalar_size, run, count);
  if (unknown > 0) Unknown(run, unknown);
}

// Elements of `field`, each of which takes a slot of `slot_size` bytes in its array if it is
// repeated.
void Walker::Element(const Facts& field, std::uint32_t number, std::size_t slot_size, Run* run,
                     std::size_t count) {
  if (!field.repeated) return;
  if (run->unknown || run->number != number) {
    *run = {.number = number, .unknown = false};
    total_ += FIRST_ARRAY_;
  }
  total_ += 2 * slot_size * count;
}

void Walker::Unknown(Run* run, std::size_t count) {
  if (!run->unknown) {
    *run = {.unknown = true};
    total_ += FIRST_UNKNOWN_;
  }
  total_ += UNKNOWN_FIELD_ * count;
}

const Walker::Class& Walker::ClassOf(const Descriptor* type) {
  const auto [it, added] = classes_.try_emplace(type);
  Class& found = it->second;
  if (!added) return found;

  found.type = type;
  found.object_size = factory_->GetPrototype(type)->SpaceUsedLong();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->number() > LARGEST_LISTED_FIELD_) continue;
    if (field->number() >= static_cast<int>(found.fields.size())) {
      found.fields.resize(field->number() + 1);
    }
    found.fields[field->number()] = Facts(field);
  }
  return found;
}

Facts Walker::FindField(const Class& type, std::uint32_t number) {
  if (number < type.fields.size()) return type.fields[number];
  if (number <= LARGEST_LISTED_FIELD_) return Facts();
  return Facts(type.type->FindFieldByNumber(static_cast<int>(number)));
}

}  // namespace

std::optional<std::size_t> ParsedSize(const google::protobuf::Message& kind, std::string_view wire,
                                      std::size_t limit) {
  Walker walker(kind.GetReflection()->GetMessageFactory(), limit);
  Reader in(wire);
  if (!walker.Walk(*kind.GetDescriptor(), in) && !walker.over()) return std::nullopt;
  return walker.total();
}

BudgetedParse ParseWithinBudget(std::string_view wire, std::size_t budget,
                                google::protobuf::Message* message) {
  // Past that the parser would abort, or parse a prefix.
  if (wire.size() > LONGEST_PARSED_WIRE_) return BudgetedParse::TOO_LARGE;
  const std::optional<std::size_t> size = ParsedSize(*message, wire, budget);
  if (!size) return BudgetedParse::MALFORMED;
  if (*size > budget) return BudgetedParse::TOO_LARGE;
  return message->ParsePartialFromArray(wire.data(), static_cast<int>(wire.size()))
             ? BudgetedParse::PARSED
             : BudgetedParse::MALFORMED;
}

}  // namespace syncer
