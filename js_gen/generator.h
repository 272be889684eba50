#pragma once

#include <google/protobuf/compiler/code_generator.h>

#include <string>

namespace js_gen {

// The protoc plugin that adds the PbLite methods to the classes of protoc's own C++ output, which
// must be written by the same run of protoc, into the same folder. A message marked
// `(js_gen.omit_message)`, and everything nested in it, is left as it is.
//
// Every other class gets the methods below. They return false on failure, and never log or throw.
// None tests required fields. With `compact`, a bool is 1 or 0; the forms without the flag set it.
//
//   // Fail on a string or bytes field whose bytes do not frame as UTF-8, and leave the text
//   // written so far. A framed sequence that encodes no character is written as U+FFFD.
//   bool SerializePartialToZeroCopyJsonStream(bool compact, ZeroCopyOutputStream* stream) const;
//   bool SerializePartialToPbLiteString(std::string* text) const;  // Replaces `text`.
//
//   // Add to the message without clearing it, and keep what was read before a failure. A value at
//   // an index that names no field fails. What follows the closing bracket is not looked at.
//   bool ParsePartialFromZeroCopyJsonStream(bool compact, ZeroCopyInputStream* stream);
//   bool ParsePartialFromPbLite(const char* data, int size);
//   bool ParsePartialFromPbLiteString(std::string_view text);
class Generator : public google::protobuf::compiler::CodeGenerator {
 public:
  bool Generate(const google::protobuf::FileDescriptor* file, const std::string& parameter,
                google::protobuf::compiler::GeneratorContext* context,
                std::string* error) const override;
};

}  // namespace js_gen
