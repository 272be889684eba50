// The PbLite reader and writer, on every generated class that has the PbLite methods. The first
// two bytes of an input choose the class and the form (bools as words or digits); the rest is the
// text. What a class reads and can write again must read back to the same message; where a string
// held a sequence that encodes no character, which is written as U+FFFD, to one that writes the
// same text again.

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/all_messages.h"

namespace {

using google::protobuf::MessageLite;

struct PbLiteClass {
  const MessageLite* prototype;
  bool (*read)(bool compact, std::string_view text, MessageLite* message);
  bool (*write)(bool compact, const MessageLite& message, std::string* text);
};

template <typename M>
PbLiteClass Describe() {
  if constexpr (requires { &M::ParsePartialFromPbLiteString; }) {
    return {&M::default_instance(),
            [](bool compact, std::string_view text, MessageLite* message) {
              google::protobuf::io::ArrayInputStream stream(text.data(),
                                                            static_cast<int>(text.size()));
              return static_cast<M*>(message)->ParsePartialFromZeroCopyJsonStream(compact, &stream);
            },
            [](bool compact, const MessageLite& message, std::string* text) {
              google::protobuf::io::StringOutputStream stream(text);
              return static_cast<const M&>(message).SerializePartialToZeroCopyJsonStream(compact,
                                                                                         &stream);
            }};
  }
  return {nullptr, nullptr, nullptr};
}

#define DESCRIBE(M) Describe<M>(),
const PbLiteClass CLASSES_[] = {TUVO_ALL_MESSAGES(DESCRIBE)};
constexpr std::size_t CLASS_COUNT_ = sizeof CLASSES_ / sizeof CLASSES_[0];

std::string Wire(const MessageLite& message) {
  std::string bytes;
  google::protobuf::io::StringOutputStream stream(&bytes);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  message.SerializePartialToCodedStream(&coded);
  coded.Trim();
  return bytes;
}

[[noreturn]] void Fail(const MessageLite& message, const char* what) {
  std::fprintf(stderr, "%s: %s\n", message.GetTypeName().c_str(), what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned selector = data[0] | (data[1] << 8);
  const PbLiteClass& type = CLASSES_[(selector >> 1) % CLASS_COUNT_];
  if (type.prototype == nullptr) return 0;
  const bool compact = (selector & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::unique_ptr<MessageLite> message(type.prototype->New());
  if (!type.read(compact, text, message.get())) return 0;
  std::string written;
  // The reader takes strings as they come; the writer refuses one whose bytes do not frame as
  // UTF-8.
  if (!type.write(compact, *message, &written)) return 0;
  std::unique_ptr<MessageLite> again(type.prototype->New());
  if (!type.read(compact, written, again.get())) Fail(*message, "cannot read what it wrote");
  if (Wire(*message) != Wire(*again)) {
    std::string rewritten;
    const bool replaced = written.find("\xEF\xBF\xBD") != std::string::npos;
    if (!replaced || !type.write(compact, *again, &rewritten) || rewritten != written) {
      Fail(*message, "reads back as another message");
    }
  }
  return 0;
}
