#include "js_gen/reader.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "js_gen/scan.h"
#include "js_gen/utf8.h"

namespace js_gen {
namespace {

constexpr std::size_t UNICODE_ESCAPE_DIGITS_ = 4;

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

Reader::Slot Reader::SkipToSlot(const char* at) const {
  constexpr std::string_view NULL_ = "null";
  constexpr std::string_view COMMA_NULL_ = ",null";
  // Most of a message is runs of nulls.
  std::size_t commas = 0;
  while (true) {
    const std::string_view rest(at, end_ - at);
    if (rest.starts_with(COMMA_NULL_)) {
      const std::size_t nulls = scan::CommaNulls(rest);
      at += nulls * COMMA_NULL_.size();
      commas += nulls;
      // Nearly every run ends in the comma before a value.
      if (end_ - at >= 2 && at[0] == ',' && at[1] != 'n' && at[1] != ',' && at[1] != ']') {
        return {at + 1, commas + 1};
      }
    } else if (rest.starts_with(',')) {
      ++at;
      ++commas;
    } else if (rest.starts_with(NULL_)) {
      at += NULL_.size();
    } else {
      return {at, commas};
    }
  }
}

const char* Reader::Read(const char* at, std::string* value) {
  if (!Is(at, '"')) return Fail(at);
  ++at;
  // Every round takes at least the quote or the backslash that ends its plain run.
  while (true) {
    const std::size_t plain = scan::PlainLength(std::string_view(at, end_ - at));
    value->append(at, plain);
    at += plain;
    if (Is(at, '"')) return at + 1;
    if (!Is(at, '\\')) return Fail(at);
    at = ReadEscape(at + 1, value);
    if (!at) return nullptr;
  }
}

const char* Reader::Read(const char* at, google::protobuf::RepeatedPtrField<std::string>* list) {
  return ReadList(at, [&](const char* element) {
    std::string value;
    element = Read(element, &value);
    if (element) list->Add(std::move(value));
    return element;
  });
}

const char* Reader::ReadEscape(const char* at, std::string* value) {
  constexpr std::string_view LETTERS_ = "\"/\\bfnrt";
  constexpr std::string_view MEANINGS_ = "\"/\\\b\f\n\r\t";
  if (Is(at, 'u')) return ReadUnicodeEscape(at + 1, value);
  if (at == end_) return Fail(at);
  const std::size_t letter = LETTERS_.find(*at);
  if (letter == std::string_view::npos) return Fail(at);
  value->push_back(MEANINGS_[letter]);
  return at + 1;
}

const char* Reader::ReadUnicodeEscape(const char* at, std::string* value) {
  constexpr std::string_view MARK_ = "\\u";
  std::optional<char32_t> code = ParseCodeUnit(std::string_view(at, end_ - at));
  if (!code) return Fail(at);
  at += UNICODE_ESCAPE_DIGITS_;

  // A pair of surrogates is one character. A lone half is encoded as if it were one.
  if (const std::string_view rest(at, end_ - at);
      IsHighSurrogate(*code) && rest.starts_with(MARK_)) {
    const std::optional<char32_t> low = ParseCodeUnit(rest.substr(MARK_.size()));
    if (low && IsLowSurrogate(*low)) {
      code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
      at += MARK_.size() + UNICODE_ESCAPE_DIGITS_;
    }
  }
  AppendUtf8(*code, value);
  return at;
}

}  // namespace js_gen
