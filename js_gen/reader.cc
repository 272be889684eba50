#include "js_gen/reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "js_gen/utf8.h"

namespace js_gen {
namespace {

constexpr std::size_t UNICODE_ESCAPE_DIGITS_ = 4;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What may follow a number.
bool IsTerminator(char c) { return c == ',' || c == ']' || c == '"' || c == '}'; }

// The length of the number that `text` begins with; 0 if there is none, or if no terminator
// follows it. The grammar is JSON's, except that a "." needs no digits after it.
std::size_t NumberLength(std::string_view text) {
  std::size_t at = 0;
  const auto skip = [&](char c) { return at < text.size() && text[at] == c && ++at; };
  const auto skip_digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at > start;
  };

  skip('-');
  if (!skip('0') && !skip_digits()) return 0;
  if (skip('.')) skip_digits();
  if (skip('e') || skip('E')) {
    if (!skip('+')) skip('-');
    if (!skip_digits()) return 0;
  }
  return at < text.size() && IsTerminator(text[at]) ? at : 0;
}

constexpr std::uint64_t EACH_BYTE_ = 0x0101010101010101;

// Eight characters as one word, with the digits among them turned into their values.
std::uint64_t LoadDigits(const char* bytes) {
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word ^ (EACH_BYTE_ * '0');
}

bool AreEightDigits(const char* bytes) {
  const std::uint64_t word = LoadDigits(bytes);
  return ((word | (word + EACH_BYTE_ * (0x7F - 9))) & (EACH_BYTE_ * 0x80)) == 0;
}

// Joins neighbours three times over: into pairs, into fours and into the whole.
std::uint32_t ValueOfEightDigits(const char* bytes) {
  std::uint64_t word = LoadDigits(bytes);
  word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FF;
  word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFF;
  return static_cast<std::uint32_t>(word * 10'000 + (word >> 32));
}

// A short cut for nearly every integer: a positive one of plain digits. Times and checksums are
// long, and from_chars would spend a sixth of a payload's read on them.
struct PlainInteger {
  std::uint64_t value = 0;
  std::size_t length = 0;  // 0 if the text begins with anything else.
};

PlainInteger ParsePlainInteger(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t at = 0;
  // Two blocks cannot overflow.
  for (; at < 16 && text.size() - at >= 8 && AreEightDigits(&text[at]); at += 8) {
    value = value * 100'000'000 + ValueOfEightDigits(&text[at]);
  }
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<unsigned>(text[at] - '0'), &value)) {
      return {};
    }
  }
  if (at == text.size() || text.front() == '0' || !IsTerminator(text[at])) return {};
  return {value, at};
}

// For a number that no floating-point value is near: whether it is too small, not too large.
bool IsTiny(std::string_view number) {
  const std::size_t mark = std::min(number.find_first_of("eE"), number.size());
  const std::string_view digits = number.substr(0, mark);
  const auto point = static_cast<std::int64_t>(std::min(digits.find('.'), digits.size()));
  const auto first_digit = static_cast<std::int64_t>(digits.find_first_of("123456789"));

  constexpr std::int64_t BEYOND_ANY_TEXT_ = std::int64_t{1} << 48;
  std::int64_t exponent = 0;
  for (const char c : number.substr(mark)) {
    if (IsDigit(c)) exponent = std::min(exponent * 10 + (c - '0'), BEYOND_ANY_TEXT_);
  }
  if (number.find('-', mark) != std::string_view::npos) exponent = -exponent;
  return point - first_digit + exponent < 0;
}

// The value of the four bytes behind a "\u" that `text` begins with. They are read as leniently as
// scanf reads hexadecimal: blanks, a sign and "0x" may lead, and anything may follow the digits.
std::optional<char32_t> ParseCodeUnit(std::string_view text) {
  if (text.size() < UNICODE_ESCAPE_DIGITS_) return std::nullopt;
  text = text.substr(0, UNICODE_ESCAPE_DIGITS_);
  text.remove_prefix(std::min(text.find_first_not_of(" \t\n\v\f\r"), text.size()));
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  const bool prefixed = text.starts_with("0x") || text.starts_with("0X");
  if (prefixed) text.remove_prefix(2);

  std::uint16_t unit = 0;
  const bool has_digits =
      std::from_chars(text.data(), text.data() + text.size(), unit, 16).ec == std::errc();
  if ((!has_digits && !prefixed) || (negative && unit != 0)) return std::nullopt;
  return unit;
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool Reader::NextSlot(std::size_t* index) {
  // Most of a message is runs of nulls. The count is kept in locals so that it stays in registers.
  std::string_view rest = rest_;
  std::size_t commas = 0;
  const auto skip_all = [&](std::string_view run, std::size_t commas_in_run) {
    for (; rest.starts_with(run); commas += commas_in_run) rest.remove_prefix(run.size());
  };
  do {
    skip_all(",null,null,null,null,null,null,null,null", 8);
    skip_all(",null", 1);
    skip_all(",", 1);
    skip_all("null", 0);
  } while (rest.starts_with(','));

  rest_ = rest;
  *index += commas;
  return !rest.empty() && rest.front() != ']';
}

std::string_view Reader::ReadNumberText() {
  const std::string_view number = rest_.substr(0, NumberLength(rest_));
  rest_.remove_prefix(number.size());
  return number;
}

template <typename Integer>
bool Reader::ReadInteger(Integer* value) {
  if (const PlainInteger plain = ParsePlainInteger(rest_); plain.length > 0) {
    rest_.remove_prefix(plain.length);
    *value = static_cast<Integer>(plain.value);
    return std::in_range<Integer>(plain.value);
  }
  std::string_view number = ReadNumberText();
  if (number.starts_with("-0")) number.remove_prefix(1);  // Zero, which an unsigned type holds too.
  return std::from_chars(number.data(), number.data() + number.size(), *value).ec == std::errc();
}

template <typename Real>
bool Reader::ReadReal(Real* value) {
  if (Consume("Infinity")) {
    *value = std::numeric_limits<Real>::infinity();
    return true;
  }
  const std::string_view number = ReadNumberText();
  const std::errc error = std::from_chars(number.data(), number.data() + number.size(), *value).ec;
  if (error == std::errc::result_out_of_range && IsTiny(number)) {
    *value = number.starts_with('-') ? -Real{0} : Real{0};
    return true;
  }
  return error == std::errc();
}

bool Reader::Read(std::int32_t* value) { return ReadInteger(value); }
bool Reader::Read(std::uint32_t* value) { return ReadInteger(value); }
bool Reader::Read(std::int64_t* value) { return ReadInteger(value); }
bool Reader::Read(std::uint64_t* value) { return ReadInteger(value); }
bool Reader::Read(float* value) { return ReadReal(value); }
bool Reader::Read(double* value) { return ReadReal(value); }

bool Reader::Read(bool* value) {
  if (!compact_) {
    *value = Consume("true");
    return *value || Consume("false");
  }
  const std::string_view number = ReadNumberText();
  *value = number == "1";
  return *value || number == "0";
}

bool Reader::ReadQuoted(std::uint64_t* value) {
  return Consume('"') && Read(value) && Consume('"');
}

bool Reader::ReadQuoted(google::protobuf::RepeatedField<std::uint64_t>* list) {
  return ReadList([&] {
    std::uint64_t value;
    if (!ReadQuoted(&value)) return false;
    list->Add(value);
    return true;
  });
}

bool Reader::Read(std::string* value) {
  if (!Consume('"')) return false;
  // Each round looks for the next quote once, however many escapes stand before it. It goes round
  // again only if an escape swallows that quote.
  for (std::size_t quote; (quote = rest_.find('"')) != std::string_view::npos;) {
    const char* const stop = rest_.data() + quote;
    while (rest_.data() <= stop) {
      std::string_view plain(rest_.data(), stop);
      plain = plain.substr(0, plain.find('\\'));
      value->append(plain);
      rest_.remove_prefix(plain.size());
      if (Consume('"')) return true;
      if (!Consume('\\') || !ReadEscape(value)) return false;
    }
  }
  return false;
}

bool Reader::Read(google::protobuf::RepeatedPtrField<std::string>* list) {
  return ReadList([&] {
    std::string value;
    if (!Read(&value)) return false;
    list->Add(std::move(value));
    return true;
  });
}

bool Reader::ReadEscape(std::string* value) {
  constexpr std::string_view LETTERS_ = "\"/\\bfnrt";
  constexpr std::string_view MEANINGS_ = "\"/\\\b\f\n\r\t";
  if (Consume('u')) return ReadUnicodeEscape(value);
  if (rest_.empty()) return false;
  const std::size_t letter = LETTERS_.find(rest_.front());
  if (letter == std::string_view::npos) return false;
  value->push_back(MEANINGS_[letter]);
  rest_.remove_prefix(1);
  return true;
}

bool Reader::ReadUnicodeEscape(std::string* value) {
  constexpr std::string_view MARK_ = "\\u";
  std::optional<char32_t> code = ParseCodeUnit(rest_);
  if (!code) return false;
  rest_.remove_prefix(UNICODE_ESCAPE_DIGITS_);

  // A pair of surrogates is one character. A lone half is encoded as if it were one.
  if (IsHighSurrogate(*code) && rest_.starts_with(MARK_)) {
    const std::optional<char32_t> low = ParseCodeUnit(rest_.substr(MARK_.size()));
    if (low && IsLowSurrogate(*low)) {
      code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
      rest_.remove_prefix(MARK_.size() + UNICODE_ESCAPE_DIGITS_);
    }
  }
  AppendUtf8(*code, value);
  return true;
}

}  // namespace js_gen
