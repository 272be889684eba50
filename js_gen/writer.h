// Writes PbLite text: a message as a JSON array whose element k holds field number k.
// The generated PbLite methods are made of these calls; nothing else needs them.

#pragma once

#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/repeated_field.h>

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace js_gen {

// Writes values straight into a stream's buffers. The text is also valid JavaScript, and valid
// UTF-8: in a string, a sequence that is framed as UTF-8 but encodes no character (an overlong
// form, a surrogate, a value above U+10FFFF) is written as U+FFFD.
//
// The first failure (a string whose bytes do not frame as UTF-8, a stream that is full) is final:
// what was written before it stays in the stream, and later calls write nothing. Not thread-safe.
class Writer {
 public:
  // With `compact`, a bool is 1 or 0 in place of true or false.
  Writer(bool compact, google::protobuf::io::ZeroCopyOutputStream* stream)
      : compact_(compact), stream_(stream) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Gives the unused buffer back to the stream. Returns whether everything was written.
  [[nodiscard]] bool Finish();

  void Write(bool value);
  void Write(std::int32_t value);
  void Write(std::uint32_t value);
  void Write(std::int64_t value);
  void Write(std::uint64_t value);
  // NaN and both infinities become `Infinity`.
  void Write(double value);
  void Write(const std::string& value);

  template <std::derived_from<google::protobuf::MessageLite> Message>
  void Write(const Message& message) {
    message.WritePbLite(*this);
  }

  template <typename T>
  void Write(const google::protobuf::RepeatedField<T>& list) {
    WriteList(list, [this](T value) { Write(value); });
  }

  template <typename T>
  void Write(const google::protobuf::RepeatedPtrField<T>& list) {
    WriteList(list, [this](const T& value) { Write(value); });
  }

  // A fixed64 travels in quotes, since a JavaScript number would round it.
  void WriteQuoted(std::uint64_t value);
  void WriteQuoted(const google::protobuf::RepeatedField<std::uint64_t>& list);

 private:
  friend class MessageWriter;

  [[gnu::always_inline]] void WriteRaw(std::string_view text) {
    if (text.size() < static_cast<std::size_t>(end_ - cursor_)) {
      CopyShort(cursor_, text.data(), text.size());
      cursor_ += text.size();
    } else {
      WriteAcrossBuffers(text);
    }
  }

  // Nearly everything written is a few bytes long, and a call to copy it would cost more than the
  // copy: up to 32 bytes are moved in two overlapping steps of a fixed size.
  [[gnu::always_inline]] static void CopyShort(char* to, const char* from, std::size_t size) {
    const auto ends = [&]<std::size_t STEP_>() {
      std::memcpy(to, from, STEP_);
      std::memcpy(to + size - STEP_, from + size - STEP_, STEP_);
    };
    if (size > 32) {
      std::memcpy(to, from, size);
    } else if (size >= 16) {
      ends.template operator()<16>();
    } else if (size >= 8) {
      ends.template operator()<8>();
    } else if (size >= 4) {
      ends.template operator()<4>();
    } else if (size >= 2) {
      ends.template operator()<2>();
    } else if (size == 1) {
      *to = *from;
    }
  }

  template <typename List, typename WriteElement>
  void WriteList(const List& list, WriteElement write_element) {
    WriteRaw("[");
    for (int i = 0; i < list.size(); ++i) {
      if (i > 0) WriteRaw(",");
      write_element(list[i]);
    }
    WriteRaw("]");
  }

  template <typename Number, typename... Format>
  void WriteNumber(Number value, Format... format);

  void WriteAcrossBuffers(std::string_view text);
  void WriteEscaped(char c);
  void WriteNulls(int count);
  void ReturnBuffer();
  void Fail();

  const bool compact_;
  google::protobuf::io::ZeroCopyOutputStream* const stream_;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  bool failed_ = false;
};

// Writes the array of one message. Fields must come in ascending order of their numbers.
class MessageWriter {
 public:
  explicit MessageWriter(Writer& out);

  // Pads the array with nulls up to the field's element. The caller then writes its value.
  Writer& Slot(int field_number);
  void End();

 private:
  Writer& out_;
  int count_ = 0;
};

template <typename Message>
bool WriteToStream(const Message& message, bool compact,
                   google::protobuf::io::ZeroCopyOutputStream* stream) {
  Writer out(compact, stream);
  out.Write(message);
  return out.Finish();
}

// Collects what is written into a string.
class StringSink final : private google::protobuf::io::CopyingOutputStream {
 public:
  google::protobuf::io::ZeroCopyOutputStream* stream() { return &stream_; }
  // Ends the sink's use.
  std::string Take();

 private:
  bool Write(const void* data, int size) override;

  std::string text_;
  google::protobuf::io::CopyingOutputStreamAdaptor stream_{this};
};

template <typename Message>
bool WriteToString(const Message& message, std::string* text) {
  StringSink sink;
  const bool ok = message.SerializePartialToZeroCopyJsonStream(/*compact=*/true, sink.stream());
  *text = sink.Take();
  return ok;
}

}  // namespace js_gen
