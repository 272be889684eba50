// Numbers as decimal text whatever the process's locale, which belongs to the host: the form of
// every number that the store keeps as text, and of the numbers in log lines and metrics.

#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace syncer {

// A minus sign only when negative, no leading zeros, no separators.
template <std::integral T>
std::string DecimalText(T value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The number that the whole of `text` is, in decimal digits after a minus sign for a signed
// type; none for other text, the empty text and a number out of the type's range included.
template <std::integral T>
std::optional<T> ParseDecimalText(std::string_view text) {
  T value{};
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace syncer
