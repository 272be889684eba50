#include "js_gen/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "js_gen/scan.h"

namespace js_gen {
namespace {

constexpr int DOUBLE_DIGITS_ = 21;

// Legal in JSON, but the end of a line to a JavaScript parser.
constexpr std::string_view LINE_SEPARATOR_ = "\xE2\x80\xA8";
constexpr std::string_view PARAGRAPH_SEPARATOR_ = "\xE2\x80\xA9";
constexpr std::string_view REPLACEMENT_CHARACTER_ = "\xEF\xBF\xBD";

constexpr std::string_view NULL_ = "null,";
constexpr std::string_view NULLS_ =
    "null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"
    "null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,";
constexpr int NULLS_PER_BLOCK_ = NULLS_.size() / NULL_.size();

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

bool IsPlainAscii(char c) { return IsAscii(c) && c >= 0x20 && c != '"' && c != '\\'; }

// IsPlainAscii for eight bytes at once. A byte that is below the amount subtracted from it borrows,
// which sets its top bit.
bool ArePlainAscii(const char* bytes) {
  constexpr std::uint64_t EACH_ = 0x0101010101010101;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  const std::uint64_t control = word - EACH_ * 0x20;
  const std::uint64_t quote = (word ^ (EACH_ * '"')) - EACH_;
  const std::uint64_t backslash = (word ^ (EACH_ * '\\')) - EACH_;
  return ((word | control | quote | backslash) & (EACH_ * 0x80)) == 0;
}

// Where the first byte of the block at `bytes` is that is not plain ASCII; scan::BLOCK_ if there
// is none. As signed numbers, the bytes that are not ASCII are negative, so one comparison finds
// them and the control characters alike.
std::size_t FirstNotPlainAscii(const char* bytes) {
  const auto block = reinterpret_cast<scan::Marks>(scan::LoadBlock(bytes));
  return scan::FirstMarked((block < 0x20) | (block == '"') | (block == '\\'));
}

// The position of the first byte from `at` on that is not plain ASCII, or the text's size.
std::size_t SkipPlainAscii(std::string_view text, std::size_t at) {
  if (text.size() - at >= scan::BLOCK_) {
    for (; text.size() - at >= scan::BLOCK_; at += scan::BLOCK_) {
      const std::size_t found = FirstNotPlainAscii(&text[at]);
      if (found < scan::BLOCK_) return at + found;
    }
    // The last block ends with the text, and its bytes before `at` are known to be plain.
    if (at == text.size()) return at;
    const std::size_t last = text.size() - scan::BLOCK_;
    return last + FirstNotPlainAscii(&text[last]);
  }
  while (text.size() - at >= 8 && ArePlainAscii(&text[at])) at += 8;
  while (at < text.size() && IsPlainAscii(text[at])) ++at;
  return at;
}

// The multi-byte sequence that `text` begins with, framed as a lead byte and its continuation
// bytes; empty if it is malformed. What the sequence encodes is not checked here.
std::string_view MultiByteCharacter(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0xC0 || lead > 0xF7) return {};
  const std::size_t size = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (text.size() < size) return {};
  for (std::size_t i = 1; i < size; ++i) {
    if ((text[i] & 0xC0) != 0x80) return {};
  }
  return text.substr(0, size);
}

// What a framed sequence is written as when not as itself; empty when it goes as it is. The line
// terminators become escapes. A sequence that encodes no character becomes U+FFFD, which a lenient
// reader cannot take for another character (an overlong quote would end the string): the lead
// byte, and for some leads the second byte, tell an overlong form, a surrogate or a value above
// U+10FFFF.
std::string_view Substitute(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  const auto second = static_cast<unsigned char>(sequence[1]);
  const auto replaced_if = [](bool no_character) {
    return no_character ? REPLACEMENT_CHARACTER_ : std::string_view();
  };
  switch (lead) {
    case 0xC0:
    case 0xC1:
      return REPLACEMENT_CHARACTER_;  // Overlong: below U+0080.
    case 0xE0:
      return replaced_if(second < 0xA0);  // Overlong: below U+0800.
    case 0xE2:
      if (sequence == LINE_SEPARATOR_) return "\\u2028";
      if (sequence == PARAGRAPH_SEPARATOR_) return "\\u2029";
      return {};
    case 0xED:
      return replaced_if(second >= 0xA0);  // The surrogates, U+D800 to U+DFFF.
    case 0xF0:
      return replaced_if(second < 0x90);  // Overlong: below U+10000.
    case 0xF4:
      return replaced_if(second >= 0x90);  // Above U+10FFFF.
    default:
      return replaced_if(lead >= 0xF5);  // Above U+10FFFF.
  }
}

}  // namespace

bool Writer::Finish() {
  ReturnBuffer();
  return !failed_;
}

template <typename Number, typename... Format>
void Writer::WriteNumber(Number value, Format... format) {
  constexpr std::size_t LONGEST_ = 32;  // A negative double with its exponent takes 28.
  // Straight into the buffer where it has room for any number.
  if (static_cast<std::size_t>(end_ - cursor_) > LONGEST_) {
    cursor_ = std::to_chars(cursor_, cursor_ + LONGEST_, value, format...).ptr;
    return;
  }
  std::array<char, LONGEST_> text;
  char* end = std::to_chars(text.data(), text.data() + text.size(), value, format...).ptr;
  WriteAcrossBuffers({text.data(), end});
}

void Writer::Write(bool value) {
  if (compact_) {
    WriteRaw(value ? "1" : "0");
  } else {
    WriteRaw(value ? "true" : "false");
  }
}

void Writer::Write(std::int32_t value) { WriteNumber(value); }
void Writer::Write(std::uint32_t value) { WriteNumber(value); }
void Writer::Write(std::int64_t value) { WriteNumber(value); }
void Writer::Write(std::uint64_t value) { WriteNumber(value); }

void Writer::Write(double value) {
  if (std::isfinite(value)) {
    WriteNumber(value, std::chars_format::general, DOUBLE_DIGITS_);
  } else {
    WriteRaw("Infinity");
  }
}

void Writer::Write(const std::string& value) {
  const std::string_view text = value;
  WriteRaw("\"");
  std::size_t unwritten = 0;  // Where the run of bytes begins that are copied as they are.
  for (std::size_t at = 0; (at = SkipPlainAscii(text, at)) < text.size();) {
    if (IsAscii(text[at])) {
      WriteRaw(text.substr(unwritten, at - unwritten));
      WriteEscaped(text[at]);
      unwritten = ++at;
      continue;
    }
    const std::string_view sequence = MultiByteCharacter(text.substr(at));
    if (sequence.empty()) return Fail();
    if (const std::string_view substitute = Substitute(sequence); !substitute.empty()) {
      WriteRaw(text.substr(unwritten, at - unwritten));
      WriteRaw(substitute);
      unwritten = at + sequence.size();
    }
    at += sequence.size();
  }
  WriteRaw(text.substr(unwritten));
  WriteRaw("\"");
}

void Writer::WriteQuoted(std::uint64_t value) {
  WriteRaw("\"");
  Write(value);
  WriteRaw("\"");
}

void Writer::WriteQuoted(const google::protobuf::RepeatedField<std::uint64_t>& list) {
  WriteList(list, [this](std::uint64_t value) { WriteQuoted(value); });
}

void Writer::WriteEscaped(char c) {
  constexpr std::string_view SHORT_FORMS_ = "\"\\\b\t\n\f\r";
  constexpr std::string_view SHORT_FORM_LETTERS_ = "\"\\btnfr";
  constexpr std::string_view HEX_DIGITS_ = "0123456789abcdef";
  if (const std::size_t form = SHORT_FORMS_.find(c); form != std::string_view::npos) {
    const char escape[] = {'\\', SHORT_FORM_LETTERS_[form]};
    WriteRaw({escape, sizeof escape});
  } else {
    const char escape[] = {'\\', 'u', '0', '0', HEX_DIGITS_[c >> 4], HEX_DIGITS_[c & 0xF]};
    WriteRaw({escape, sizeof escape});
  }
}

void Writer::WriteNulls(int count) {
  for (; count > NULLS_PER_BLOCK_; count -= NULLS_PER_BLOCK_) WriteRaw(NULLS_);
  if (count > 0) WriteRaw(NULLS_.substr(0, count * NULL_.size()));
}

void Writer::WriteAcrossBuffers(std::string_view text) {
  while (!failed_ && !text.empty()) {
    if (cursor_ == end_) {
      void* buffer;
      int size;
      if (!stream_->Next(&buffer, &size)) return Fail();
      cursor_ = static_cast<char*>(buffer);
      end_ = cursor_ + size;
    }
    const std::size_t part = std::min<std::size_t>(text.size(), end_ - cursor_);
    cursor_ = std::copy_n(text.data(), part, cursor_);
    text.remove_prefix(part);
  }
}

void Writer::ReturnBuffer() {
  if (cursor_ != end_) stream_->BackUp(static_cast<int>(end_ - cursor_));
  end_ = cursor_;
}

// Without a buffer, every later write reaches WriteAcrossBuffers, which sees the failure.
void Writer::Fail() {
  ReturnBuffer();
  failed_ = true;
}

MessageWriter::MessageWriter(Writer& out) : out_(out) { out_.WriteRaw("["); }

Writer& MessageWriter::Slot(int field_number) {
  if (count_ > 0) out_.WriteRaw(",");
  out_.WriteNulls(field_number - count_);
  count_ = field_number + 1;
  return out_;
}

void MessageWriter::End() { out_.WriteRaw("]"); }

std::string StringSink::Take() {
  stream_.Flush();
  return std::move(text_);
}

// Most of the cost of a long text is faulting in the pages of the buffers that it outgrows. Room
// that is reserved and never written costs nothing, so the text grows in few, large steps.
bool StringSink::Write(const void* data, int size) {
  constexpr std::size_t GROWTH_FACTOR_ = 4;
  const std::size_t needed = text_.size() + size;
  if (needed > text_.capacity()) text_.reserve(std::max(needed, text_.size() * GROWTH_FACTOR_));
  text_.append(static_cast<const char*>(data), size);
  return true;
}

}  // namespace js_gen
