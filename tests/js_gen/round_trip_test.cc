// Fills every field of every message through reflection, and holds the generated PbLite methods to
// a text that is worked out here, independently of the generator.

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/all_messages.h"
#include "tests/support/schemas.h"

namespace js_gen {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageLite;

// Lets one loop handle every generated class: the function pointers take MessageLite, so the
// concrete type is known only inside Describe().
struct GeneratedClass {
  const MessageLite* prototype;
  // Null for a class without the PbLite methods.
  bool (*write)(const MessageLite&, std::string*) = nullptr;
  bool (*read)(const std::string&, MessageLite*) = nullptr;
};

template <typename M>
GeneratedClass Describe() {
  GeneratedClass generated{&M::default_instance()};
  // For a class without the parse method this branch is discarded at compile time, so both
  // pointers stay null.
  if constexpr (requires { &M::ParsePartialFromPbLiteString; }) {
    // The cast holds only if the message really is an M; the test ensures that by creating it with
    // New() on the same entry's prototype.
    generated.write = [](const MessageLite& message, std::string* text) {
      return static_cast<const M&>(message).SerializePartialToPbLiteString(text);
    };
    generated.read = [](const std::string& text, MessageLite* message) {
      return static_cast<M*>(message)->ParsePartialFromPbLiteString(text);
    };
  }
  return generated;
}

#define DESCRIBE(M) &Describe<M>,
// Holds functions rather than finished entries, so the default instances are fetched only when the
// test calls them.
constexpr GeneratedClass (*CLASSES_[])() = {TUVO_ALL_MESSAGES(DESCRIBE)};

// Declared ahead because FillValue() and Fill() call each other for nested messages.
std::string Fill(Message* message, int depth);

// Sets or adds a value that depends on `seed`, and returns its text.
std::string FillValue(Message* message, const FieldDescriptor* field, int seed, int depth) {
  const google::protobuf::Reflection& reflection = *message->GetReflection();
// Adding for repeated fields lets a second call append an element instead of overwriting the
// first.
#define STORE(Type, value)                                              \
  (field->is_repeated() ? reflection.Add##Type(message, field, (value)) \
                        : reflection.Set##Type(message, field, (value)))
  // Above 2^53, where a double can no longer hold every integer, so a detour through one would
  // change the digits.
  const std::int64_t wide = (std::int64_t{1} << 60) + seed;
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_BOOL:
      STORE(Bool, seed % 2 == 1);
      return std::to_string(seed % 2);
    case FieldDescriptor::CPPTYPE_INT32:
      STORE(Int32, -seed);
      return std::to_string(-seed);
    case FieldDescriptor::CPPTYPE_UINT32:
      // Past the largest int32, so a value treated as signed would come out negative.
      STORE(UInt32, 4'000'000'000u + seed);
      return std::to_string(4'000'000'000u + seed);
    case FieldDescriptor::CPPTYPE_INT64:
      STORE(Int64, -wide);
      return std::to_string(-wide);
    case FieldDescriptor::CPPTYPE_UINT64: {
      // About 15 * 2^60, which is past the largest int64 yet still fits in 64 unsigned bits.
      const std::uint64_t value = static_cast<std::uint64_t>(wide) * 15;
      STORE(UInt64, value);
      // Of the unsigned 64-bit types, only fixed64 is expected in quotes; uint64 is a bare number.
      const std::string quote = field->type() == FieldDescriptor::TYPE_FIXED64 ? "\"" : "";
      return quote + std::to_string(value) + quote;
    }
    case FieldDescriptor::CPPTYPE_FLOAT:
      // Quarters and halves are exact in binary, so the expected text needs no rounding.
      STORE(Float, seed + 0.25f);
      return std::to_string(seed) + ".25";
    case FieldDescriptor::CPPTYPE_DOUBLE:
      STORE(Double, seed + 0.5);
      return std::to_string(seed) + ".5";
    case FieldDescriptor::CPPTYPE_ENUM: {
      // Picks by index, not by number, so the value is a declared one even if the numbers have
      // gaps.
      const auto* value = field->enum_type()->value(seed % field->enum_type()->value_count());
      STORE(Enum, value);
      return std::to_string(value->number());
    }
    case FieldDescriptor::CPPTYPE_STRING:
      // The newline must come out escaped, while the é stays as it is.
      STORE(String, field->name() + "\né" + std::to_string(seed));
      return "\"" + field->name() + "\\né" + std::to_string(seed) + "\"";
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return Fill(field->is_repeated() ? reflection.AddMessage(message, field)
                                       : reflection.MutableMessage(message, field),
                  depth - 1);
  }
#undef STORE
  return {};
}

// Fills every field, down to `depth` levels of messages, and returns the message's text.
std::string Fill(Message* message, int depth) {
  const Descriptor& type = *message->GetDescriptor();
  std::map<int, std::string> elements;
  // At depth 0 nothing is filled and the text is "[]", which also ends the recursion for messages
  // that contain themselves.
  for (int i = 0; depth > 0 && i < type.field_count(); ++i) {
    const FieldDescriptor* field = type.field(i);
    std::string text = FillValue(message, field, field->number(), depth);
    if (field->is_repeated()) {
      // The second element has the next seed, so order shows: a repeated int32 with number 3 gives
      // [-3,-4].
      text = "[" + text + "," + FillValue(message, field, field->number() + 1, depth) + "]";
    }
    elements[field->number()] = text;
  }
  if (elements.empty()) return "[]";

  // An element's index is its field number, so index 0 is a null and gaps are too: int32 fields 1
  // and 3 give [null,-1,null,-3].
  std::string text = "[null";
  for (int i = 1; i <= elements.rbegin()->first; ++i) {
    text += ",";
    text += elements.contains(i) ? elements[i] : "null";
  }
  return text + "]";
}

bool IsOmitted(const Descriptor* type) {
  // A nested type counts as omitted if any type around it is; the null parent of a top-level type
  // ends the walk.
  return type && (type->options().GetExtension(omit_message) || IsOmitted(type->containing_type()));
}

TEST(PbLiteRoundTripTest, EveryFieldOfEveryMessageSurvives) {
  for (const auto describe : CLASSES_) {
    const GeneratedClass generated = describe();
    SCOPED_TRACE(generated.prototype->GetTypeName());
    const Descriptor* type =
        test::Schemas().FindMessageTypeByName(generated.prototype->GetTypeName());
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(generated.write == nullptr, IsOmitted(type));
    if (!generated.write) continue;

    const std::unique_ptr<Message> filled = test::NewMessage(generated.prototype->GetTypeName());
    const std::string expected = Fill(filled.get(), /*depth=*/2);
    // Carries the values over to the generated class. The partial calls do not insist on required
    // fields, which messages at the depth limit leave unset.
    const std::string wire = filled->SerializePartialAsString();

    const std::unique_ptr<MessageLite> written(generated.prototype->New());
    ASSERT_TRUE(written->ParsePartialFromString(wire));
    std::string text;
    EXPECT_TRUE(generated.write(*written, &text));
    EXPECT_EQ(text, expected);

    const std::unique_ptr<MessageLite> read(generated.prototype->New());
    // Reads the expected text, not the written one, so that matching mistakes in writer and reader
    // cannot cancel out.
    EXPECT_TRUE(generated.read(expected, read.get()));
    EXPECT_EQ(read->SerializePartialAsString(), wire);
  }
}

}  // namespace
}  // namespace js_gen
