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

// Reads untrusted text, which must outlive it. Any text gives true or false, in linear time and
// bounded stack. No whitespace is accepted. Not thread-safe.
//
// The position in the text travels through the calls, so that the generated code keeps it in a
// register: every read takes the position to start at and returns the one behind what it took,
// or null on failure. A position is never past the end of the text.
class Reader {
 public:
  // How many messages may stand inside one another, the outermost included.
  static constexpr int MAX_DEPTH_ = 100;

  // With `compact`, a bool is 1 or 0 in place of true or false.
  Reader(bool compact, std::string_view text)
      : compact_(compact), end_(text.data() + text.size()), stopped_(text.data()) {}

  // Where the last failed read stopped: behind the last byte that it took.
  const char* stopped() const { return stopped_; }

  // Ends a read that fails at `at`: returns null.
  const char* Fail(const char* at) {
    stopped_ = at;
    return nullptr;
  }

  // A number outside the range of its type fails. An integer drops a fraction or an exponent.
  const char* Read(const char* at, bool* value);
  const char* Read(const char* at, std::int32_t* value);
  const char* Read(const char* at, std::uint32_t* value);
  const char* Read(const char* at, std::int64_t* value);
  const char* Read(const char* at, std::uint64_t* value);
  const char* Read(const char* at, float* value);
  const char* Read(const char* at, double* value);
  // Appends to `value`. The bytes are not checked for being UTF-8.
  const char* Read(const char* at, std::string* value);

  // Adds to what `message` holds, and keeps what was read before a failure.
  template <std::derived_from<google::protobuf::MessageLite> Message>
  const char* Read(const char* at, Message* message) {
    if (depth_ == MAX_DEPTH_ || !Is(at, '[')) return Fail(at);
    ++depth_;
    at = message->ReadPbLite(*this, at + 1);
    --depth_;
    return at ? Consume(at, ']') : nullptr;
  }

  template <typename T>
  const char* Read(const char* at, google::protobuf::RepeatedField<T>* list) {
    return ReadList(at, [&](const char* element) {
      T value;
      element = Read(element, &value);
      if (element) list->Add(value);
      return element;
    });
  }

  template <typename Message>
  const char* Read(const char* at, google::protobuf::RepeatedPtrField<Message>* list) {
    return ReadList(at, [&](const char* element) {
      return Is(element, '[') ? Read(element, list->Add()) : Fail(element);
    });
  }

  const char* Read(const char* at, google::protobuf::RepeatedPtrField<std::string>* list);

  // The form of a fixed64: a number in quotes.
  const char* ReadQuoted(const char* at, std::uint64_t* value);
  const char* ReadQuoted(const char* at, google::protobuf::RepeatedField<std::uint64_t>* list);

  // Moves `*at` over the nulls and commas inside a message's array, and counts the commas in
  // `index`. Returns false at the closing bracket, which it leaves, and at the end of the text.
  bool NextSlot(const char** at, std::size_t* index) {
    // Half of the values follow the one before them directly: that case costs no call.
    if (end_ - *at >= 2 && (*at)[0] == ',' && (*at)[1] != 'n' && (*at)[1] != ',' &&
        (*at)[1] != ']') {
      ++*at;
      ++*index;
      return true;
    }
    if (*at != end_ && **at == ']') return false;
    const Slot slot = SkipToSlot(*at);
    *at = slot.at;
    *index += slot.commas;
    return *at != end_ && **at != ']';
  }

 private:
  struct Slot {
    const char* at;
    std::size_t commas;
  };

  // NextSlot for a text that begins with anything but a comma and a value.
  Slot SkipToSlot(const char* at) const;

  bool Is(const char* at, char c) const { return at != end_ && *at == c; }

  const char* Consume(const char* at, char c) { return Is(at, c) ? at + 1 : Fail(at); }

  // A list may be empty and may end in a comma, but it has no nulls and no gaps.
  template <typename ReadElement>
  const char* ReadList(const char* at, ReadElement read_element) {
    if (!Is(at, '[')) return Fail(at);
    for (++at; !Is(at, ']'); ++at) {
      at = read_element(at);
      if (!at) return nullptr;
      if (!Is(at, ',')) return Consume(at, ']');
    }
    return at + 1;
  }

  template <typename Integer>
  const char* ReadInteger(const char* at, Integer* value);
  template <typename Real>
  const char* ReadReal(const char* at, Real* value);

  // Both start behind the backslash, or the "\u", and append what the escape stands for.
  const char* ReadEscape(const char* at, std::string* value);
  const char* ReadUnicodeEscape(const char* at, std::string* value);

  const bool compact_;
  const char* const end_;
  const char* stopped_;
  int depth_ = 0;
};

template <typename Message>
bool ReadFromText(Message* message, std::string_view text) {
  return Reader(/*compact=*/true, text).Read(text.data(), message) != nullptr;
}

// The stream must hand out all of the text in its first buffer. It goes back to just behind the
// last byte taken.
template <typename Message>
bool ReadFromStream(Message* message, bool compact,
                    google::protobuf::io::ZeroCopyInputStream* stream) {
  const void* data;
  int size;
  if (!stream->Next(&data, &size)) return false;
  const std::string_view text(static_cast<const char*>(data), size);
  Reader in(compact, text);
  const char* const end = in.Read(text.data(), message);
  stream->BackUp(static_cast<int>(text.data() + text.size() - (end ? end : in.stopped())));
  return end != nullptr;
}

}  // namespace js_gen
