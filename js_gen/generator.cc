/*
 * Adds PbLite text methods to the C++ classes that protoc writes, by inserting code into their
 * .pb.h and .pb.cc files. Generate collects the messages that are not omitted, checks that their
 * fields can be represented, and only then prints: declarations into each class, definitions into
 * the namespace. The generated code is thin: per-field calls on js_gen::Writer and js_gen::Reader,
 * keyed by field number. Protoc's own C++ generator must run earlier in the same invocation, since
 * the insertion points are in its output.
 */
#include "js_gen/generator.h"

#include <google/protobuf/compiler/cpp/names.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace js_gen {
namespace {

namespace cpp = google::protobuf::compiler::cpp;
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::compiler::GeneratorContext;
using google::protobuf::io::Printer;
using Variables = std::map<std::string, std::string>;

// Forward declarations are enough here, because the generated class declarations name Reader and
// Writer only as friends and by reference.
constexpr char HEADER_INCLUDES_[] = R"(#include <string_view>
namespace js_gen {
class Reader;
class Writer;
}  // namespace js_gen
)";

constexpr char SOURCE_INCLUDES_[] = R"(#include "js_gen/reader.h"
#include "js_gen/writer.h"
)";

// Opens and closes with "public:", so neither these methods nor what follows them in the class
// depends on the access level at the insertion point. The friends are what lets Reader and Writer
// reach the private per-message methods.
constexpr char DECLARATIONS_[] = R"(public:
// PbLite text: see js_gen/generator.h.
bool SerializePartialToZeroCopyJsonStream(
    bool compact, ::google::protobuf::io::ZeroCopyOutputStream* stream) const;
bool SerializePartialToPbLiteString(std::string* text) const;
bool ParsePartialFromZeroCopyJsonStream(
    bool compact, ::google::protobuf::io::ZeroCopyInputStream* stream);
bool ParsePartialFromPbLite(const char* data, int size);
bool ParsePartialFromPbLiteString(std::string_view text);

private:
friend class ::js_gen::Reader;
friend class ::js_gen::Writer;
void WritePbLite(::js_gen::Writer& out) const;
bool ReadPbLite(::js_gen::Reader& in);

public:
)";

// The size test comes before the conversion to string_view, where a size of -1 would turn into a
// huge unsigned length.
constexpr char ENTRY_POINTS_[] = R"(
bool $class$::SerializePartialToZeroCopyJsonStream(
    bool compact, ::google::protobuf::io::ZeroCopyOutputStream* stream) const {
  return ::js_gen::WriteToStream(*this, compact, stream);
}
bool $class$::SerializePartialToPbLiteString(std::string* text) const {
  return ::js_gen::WriteToString(*this, text);
}
bool $class$::ParsePartialFromZeroCopyJsonStream(
    bool compact, ::google::protobuf::io::ZeroCopyInputStream* stream) {
  return ::js_gen::ReadFromStream(this, compact, stream);
}
bool $class$::ParsePartialFromPbLite(const char* data, int size) {
  return size >= 0 && ParsePartialFromPbLiteString(std::string_view(data, size));
}
bool $class$::ParsePartialFromPbLiteString(std::string_view text) {
  return ::js_gen::ReadFromText(this, text);
}
)";

// The plugin is built before js_gen.proto can be compiled, so it finds the option by name and reads
// it from among the unknown fields.
bool IsMarkedOmitted(const Descriptor& message) {
  // Null when the pool does not know the option; the loop below then never runs and the message
  // counts as unmarked.
  const FieldDescriptor* option =
      message.file()->pool()->FindExtensionByName("js_gen.omit_message");
  const google::protobuf::UnknownFieldSet& values = message.options().unknown_fields();
  for (int i = 0; option && i < values.field_count(); ++i) {
    if (values.field(i).number() == option->number()) return values.field(i).varint() != 0;
  }
  return false;
}

// Omission is inherited: a type nested at any depth in an omitted message is omitted too, also
// when a field elsewhere refers to it.
bool IsOmitted(const Descriptor& message) {
  return IsMarkedOmitted(message) ||
         (message.containing_type() && IsOmitted(*message.containing_type()));
}

// A parent goes in before its nested types. These include the entry types that protoc makes for
// map fields, but the parent's map field fails the check in Generate before an entry is printed.
void CollectMessages(const Descriptor& message, std::vector<const Descriptor*>* messages) {
  if (IsOmitted(message)) return;
  messages->push_back(&message);
  for (int i = 0; i < message.nested_type_count(); ++i) {
    CollectMessages(*message.nested_type(i), messages);
  }
}

std::vector<const FieldDescriptor*> FieldsByNumber(const Descriptor& message) {
  std::vector<const FieldDescriptor*> fields;
  for (int i = 0; i < message.field_count(); ++i) fields.push_back(message.field(i));
  std::ranges::sort(fields, {}, &FieldDescriptor::number);
  return fields;
}

// The C++ type in which the runtime reads one value of the field; null for a message, and for the
// kinds that PbLite has no form for.
const char* ValueType(const FieldDescriptor& field) {
  switch (field.type()) {
    case FieldDescriptor::TYPE_BOOL:
      return "bool";
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_ENUM:
      return "std::int32_t";
    case FieldDescriptor::TYPE_UINT32:
      return "std::uint32_t";
    case FieldDescriptor::TYPE_INT64:
      return "std::int64_t";
    case FieldDescriptor::TYPE_UINT64:
    case FieldDescriptor::TYPE_FIXED64:
      return "std::uint64_t";
    case FieldDescriptor::TYPE_FLOAT:
      return "float";
    case FieldDescriptor::TYPE_DOUBLE:
      return "double";
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
      return "std::string";
    // Includes the sint, sfixed and fixed32 kinds and groups; a field of one of these makes
    // Generate fail.
    default:
      return nullptr;
  }
}

// A map field also has message type, so it needs its own test to be refused.
bool HasPbLiteForm(const FieldDescriptor& field) {
  if (field.type() != FieldDescriptor::TYPE_MESSAGE) return ValueType(field) != nullptr;
  return !field.is_map() && !IsOmitted(*field.message_type());
}

Variables FieldVariables(const FieldDescriptor& field) {
  return {{"name", cpp::FieldName(&field)},
          {"number", std::to_string(field.number())},
          {"form", field.type() == FieldDescriptor::TYPE_FIXED64 ? "Quoted" : ""}};
}

void PrintWrite(const Descriptor& message, Printer& out) {
  out.Print(
      "void $class$::WritePbLite(::js_gen::Writer& out) const {\n"
      "  ::js_gen::MessageWriter array(out);\n",
      "class", cpp::ClassName(&message));
  for (const FieldDescriptor* field : FieldsByNumber(message)) {
    const Variables variables = FieldVariables(*field);
    // Unset fields and empty lists write no slot. An int32 "count" with number 3 gives "if
    // (this->has_count()) array.Slot(3).Write(this->count());". A singular field therefore needs a
    // has_ accessor.
    out.Print(variables, field->is_repeated() ? "  if (this->$name$_size() > 0) "
                                              : "  if (this->has_$name$()) ");
    out.Print(variables, "array.Slot($number$).Write$form$(this->$name$());\n");
  }
  out.Print("  array.End();\n}\n");
}

void PrintReadCase(const FieldDescriptor& field, Printer& out) {
  Variables variables = FieldVariables(field);
  // Lists and messages are read in place through the mutable accessor; other values go into a
  // local first, so a failed read leaves the field unset.
  if (field.is_repeated() || field.message_type()) {
    out.Print(variables,
              "      case $number$:\n"
              "        if (!in.Read$form$(this->mutable_$name$())) return false;\n"
              "        break;\n");
    return;
  }
  // Not null here: Generate has already refused fields without a form, and messages took the
  // branch above.
  variables["type"] = ValueType(field);
  // An enum keeps any number: the editor may know values that this build does not.
  variables["value"] =
      field.enum_type() ? "static_cast<" + cpp::QualifiedClassName(field.enum_type()) + ">(value)"
                        : "std::move(value)";
  out.Print(variables,
            "      case $number$: {\n"
            "        $type$ value;\n"
            "        if (!in.Read$form$(&value)) return false;\n"
            "        this->set_$name$($value$);\n"
            "        break;\n"
            "      }\n");
}

void PrintRead(const Descriptor& message, Printer& out) {
  out.Print(
      "bool $class$::ReadPbLite(::js_gen::Reader& in) {\n"
      "  for (std::size_t index = 0; in.NextSlot(&index);) {\n"
      "    switch (index) {\n",
      "class", cpp::ClassName(&message));
  for (const FieldDescriptor* field : FieldsByNumber(message)) PrintReadCase(*field, out);
  out.Print(
      "      default:\n"
      "        return false;\n"
      "    }\n"
      "  }\n"
      "  return true;\n"
      "}\n");
}

void PrintDefinitions(const std::vector<const Descriptor*>& messages, Printer& out) {
  // The generated code also uses accessors of deprecated fields; push and pop confine the silenced
  // warning to these definitions.
  out.Print(
      "#pragma GCC diagnostic push\n"
      "#pragma GCC diagnostic ignored \"-Wdeprecated-declarations\"\n");
  for (const Descriptor* message : messages) {
    // ClassName flattens nesting, so Outer.Inner becomes Outer_Inner. It needs no namespace, as
    // the text lands inside the package's own.
    out.Print(ENTRY_POINTS_, "class", cpp::ClassName(message));
    PrintWrite(*message, out);
    PrintRead(*message, out);
  }
  out.Print("#pragma GCC diagnostic pop\n");
}

// What is printed here appears at one of the marked points of a file that protoc has written.
class Insertion {
 public:
  Insertion(GeneratorContext* context, const std::string& file, const std::string& point)
      : stream_(context->OpenForInsert(file, point)), printer_(stream_.get(), '$') {}

  Printer& printer() { return printer_; }

 private:
  // Must stay declared before the printer, which writes to it and, on destruction, hands back its
  // unused buffer.
  const std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> stream_;
  Printer printer_;
};

}  // namespace

bool Generator::Generate(const google::protobuf::FileDescriptor* file, const std::string&,
                         GeneratorContext* context, std::string* error) const {
  std::vector<const Descriptor*> messages;
  for (int i = 0; i < file->message_type_count(); ++i) {
    CollectMessages(*file->message_type(i), &messages);
  }
  // With nothing to add, the protoc output stays untouched, without even the includes.
  if (messages.empty()) return true;

  // Runs before the first insertion, so a refused field leaves no partial output; the error names
  // the first one found.
  for (const Descriptor* message : messages) {
    for (const FieldDescriptor* field : FieldsByNumber(*message)) {
      if (HasPbLiteForm(*field)) continue;
      *error = field->full_name() + " is of a type that has no PbLite form";
      return false;
    }
  }

  const std::string header = cpp::StripProto(file->name()) + ".pb.h";
  const std::string source = cpp::StripProto(file->name()) + ".pb.cc";
  // Each Insertion is a temporary that ends with its statement, which completes its text before
  // the next one opens.
  Insertion(context, header, "includes").printer().Print(HEADER_INCLUDES_);
  for (const Descriptor* message : messages) {
    // The point is named by the full proto name, with dots, not by the C++ class name.
    Insertion(context, header, "class_scope:" + message->full_name())
        .printer()
        .Print(DECLARATIONS_);
  }
  Insertion(context, source, "includes").printer().Print(SOURCE_INCLUDES_);
  PrintDefinitions(messages, Insertion(context, source, "namespace_scope").printer());
  return true;
}

}  // namespace js_gen
