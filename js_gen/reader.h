// Reads PbLite text: a message as a JSON array whose element k holds field number k.
// The generated PbLite methods are made of these calls; nothing else needs them.

#pragma once

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/repeated_field.h>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace js_gen {

// A cursor over untrusted text, which must outlive it. Any text gives true or false, in linear
// time and bounded stack. No whitespace is accepted. After a failure the cursor is of no more use.
// Not thread-safe.
class Reader {
 public:
  // How many messages may stand inside one another, the outermost included.
  static constexpr int MAX_DEPTH_ = 100;

  // With `compact`, a bool is 1 or 0 in place of true or false.
  Reader(bool compact, std::string_view text) : compact_(compact), rest_(text) {}

  // The text that has not been consumed.
  std::string_view rest() const { return rest_; }

  // A number outside the range of its type fails. An integer drops a fraction or an exponent.
  bool Read(bool* value);
  bool Read(std::int32_t* value);
  bool Read(std::uint32_t* value);
  bool Read(std::int64_t* value);
  bool Read(std::uint64_t* value);
  bool Read(float* value);
  bool Read(double* value);
  // Appends to `value`. The bytes are not checked for being UTF-8.
  bool Read(std::string* value);

  // Adds to what `message` holds, and keeps what was read before a failure.
  template <std::derived_from<google::protobuf::MessageLite> Message>
  bool Read(Message* message) {
    if (depth_ == MAX_DEPTH_ || !Consume('[')) return false;
    ++depth_;
    const bool ok = message->ReadPbLite(*this);
    --depth_;
    return ok && Consume(']');
  }

  template <typename T>
  bool Read(google::protobuf::RepeatedField<T>* list) {
    return ReadList([&] {
      T value;
      if (!Read(&value)) return false;
      list->Add(value);
      return true;
    });
  }

  template <typename Message>
  bool Read(google::protobuf::RepeatedPtrField<Message>* list) {
    return ReadList([&] { return rest_.starts_with('[') && Read(list->Add()); });
  }

  bool Read(google::protobuf::RepeatedPtrField<std::string>* list);

  // The form of a fixed64: a number in quotes.
  bool ReadQuoted(std::uint64_t* value);
  bool ReadQuoted(google::protobuf::RepeatedField<std::uint64_t>* list);

  // Skips nulls and commas inside a message's array, and counts the commas in `index`. Returns
  // false at the closing bracket, which it leaves, and at the end of the text.
  bool NextSlot(std::size_t* index);

 private:
  bool Consume(char c) {
    if (!rest_.starts_with(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  bool Consume(std::string_view word) {
    if (!rest_.starts_with(word)) return false;
    rest_.remove_prefix(word.size());
    return true;
  }

  // A list may be empty and may end in a comma, but it has no nulls and no gaps.
  template <typename ReadElement>
  bool ReadList(ReadElement read_element) {
    if (!Consume('[')) return false;
    while (!Consume(']')) {
      if (!read_element()) return false;
      if (!Consume(',')) return Consume(']');
    }
    return true;
  }

  template <typename Integer>
  bool ReadInteger(Integer* value);
  template <typename Real>
  bool ReadReal(Real* value);

  // Consumes a number and returns its text; empty if none stands here.
  std::string_view ReadNumberText();
  // Both start behind the backslash, or the "\u", and append what the escape stands for.
  bool ReadEscape(std::string* value);
  bool ReadUnicodeEscape(std::string* value);

  const bool compact_;
  std::string_view rest_;
  int depth_ = 0;
};

template <typename Message>
bool ReadFromText(Message* message, std::string_view text) {
  return Reader(/*compact=*/true, text).Read(message);
}

// The stream must hand out all of the text in its first buffer.
template <typename Message>
bool ReadFromStream(Message* message, bool compact,
                    google::protobuf::io::ZeroCopyInputStream* stream) {
  const void* data;
  int size;
  if (!stream->Next(&data, &size)) return false;
  Reader in(compact, std::string_view(static_cast<const char*>(data), size));
  const bool ok = in.Read(message);
  stream->BackUp(static_cast<int>(in.rest().size()));
  return ok;
}

}  // namespace js_gen
