// The numbers of PbLite text: integers, reals, compact bools and quoted fixed64s.

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "js_gen/reader.h"
#include "js_gen/scan.h"

namespace js_gen {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What may follow a number.
bool IsTerminator(char c) { return c == ',' || c == ']' || c == '"' || c == '}'; }

// The number that `text` begins with; empty if there is none, or if no terminator follows it.
// The grammar is JSON's, except that a "." needs no digits after it.
std::string_view LeadingNumber(std::string_view text) {
  std::size_t at = 0;
  const auto skip = [&](char c) { return at < text.size() && text[at] == c && ++at; };
  const auto skip_digits = [&] {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at > start;
  };

  skip('-');
  if (!skip('0') && !skip_digits()) return {};
  if (skip('.')) skip_digits();
  if (skip('e') || skip('E')) {
    if (!skip('+')) skip('-');
    if (!skip_digits()) return {};
  }
  return at < text.size() && IsTerminator(text[at]) ? text.substr(0, at) : std::string_view();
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

// The integer part of a number of any form, which must fit the type.
template <typename Integer>
[[gnu::noinline]] bool ParseAnyInteger(std::string_view number, Integer* value) {
  if (number.starts_with("-0")) number.remove_prefix(1);  // Zero, which an unsigned type holds too.
  return std::from_chars(number.data(), number.data() + number.size(), *value).ec == std::errc();
}

}  // namespace

template <typename Integer>
const char* Reader::ReadInteger(const char* at, Integer* value) {
  const std::string_view text(at, end_ - at);
  // A short cut for nearly every integer: a positive one of plain digits. Times and checksums are
  // long, and from_chars would spend a sixth of a payload's read on them.
  if (const scan::Integer plain = scan::LeadingInteger(text);
      plain.length > 0 && *at != '0' && IsTerminator(at[plain.length])) {
    *value = static_cast<Integer>(plain.value);
    at += plain.length;
    return std::in_range<Integer>(plain.value) ? at : Fail(at);
  }
  const std::string_view number = LeadingNumber(text);
  at += number.size();
  return ParseAnyInteger(number, value) ? at : Fail(at);
}

template <typename Real>
const char* Reader::ReadReal(const char* at, Real* value) {
  const std::string_view text(at, end_ - at);
  if (constexpr std::string_view INFINITY_ = "Infinity"; text.starts_with(INFINITY_)) {
    *value = std::numeric_limits<Real>::infinity();
    return at + INFINITY_.size();
  }
  const std::string_view number = LeadingNumber(text);
  at += number.size();
  const std::errc error = std::from_chars(number.data(), number.data() + number.size(), *value).ec;
  if (error == std::errc::result_out_of_range && IsTiny(number)) {
    *value = number.starts_with('-') ? -Real{0} : Real{0};
    return at;
  }
  return error == std::errc() ? at : Fail(at);
}

const char* Reader::Read(const char* at, std::int32_t* value) { return ReadInteger(at, value); }
const char* Reader::Read(const char* at, std::uint32_t* value) { return ReadInteger(at, value); }
const char* Reader::Read(const char* at, std::int64_t* value) { return ReadInteger(at, value); }
const char* Reader::Read(const char* at, std::uint64_t* value) { return ReadInteger(at, value); }
const char* Reader::Read(const char* at, float* value) { return ReadReal(at, value); }
const char* Reader::Read(const char* at, double* value) { return ReadReal(at, value); }

const char* Reader::Read(const char* at, bool* value) {
  const std::string_view text(at, end_ - at);
  if (!compact_) {
    for (const bool word : {true, false}) {
      const std::string_view spelt = word ? "true" : "false";
      if (text.starts_with(spelt)) {
        *value = word;
        return at + spelt.size();
      }
    }
    *value = false;
    return Fail(at);
  }
  const std::string_view number = LeadingNumber(text);
  at += number.size();
  *value = number == "1";
  return *value || number == "0" ? at : Fail(at);
}

const char* Reader::ReadQuoted(const char* at, std::uint64_t* value) {
  at = Consume(at, '"');
  if (at) at = Read(at, value);
  return at ? Consume(at, '"') : nullptr;
}

const char* Reader::ReadQuoted(const char* at,
                               google::protobuf::RepeatedField<std::uint64_t>* list) {
  return ReadList(at, [&](const char* element) {
    std::uint64_t value;
    element = ReadQuoted(element, &value);
    if (element) list->Add(value);
    return element;
  });
}

}  // namespace js_gen
