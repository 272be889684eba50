#include "desktop/win/application/host_text.h"

#include <algorithm>
#include <cstdint>

#include "syncer/core/base/base64.h"

namespace tuvo {
namespace {

constexpr std::string_view REPLACEMENT_ = "\xEF\xBF\xBD";

// The number of bytes that a well-formed character beginning with `lead` has, and the range of
// its second byte, which excludes overlong forms, surrogates and what lies beyond U+10FFFF. Zero
// bytes for a byte that begins no character.
struct Lead {
  std::size_t size;
  std::uint8_t second_min;
  std::uint8_t second_max;
};

Lead Classify(std::uint8_t lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes at the start of `text` belong to one character, or to one maximal ill-formed
// subsequence; `valid` tells which. Never less than one.
std::size_t NextUnit(std::string_view text, bool* valid) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const Lead lead = Classify(byte(0));
  *valid = false;
  if (lead.size == 0) return 1;
  std::size_t taken = 1;
  for (; taken < lead.size; ++taken) {
    if (taken >= text.size()) return taken;
    const std::uint8_t min = taken == 1 ? lead.second_min : 0x80;
    const std::uint8_t max = taken == 1 ? lead.second_max : 0xBF;
    if (byte(taken) < min || byte(taken) > max) return taken;
  }
  *valid = true;
  return taken;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // Runs of ASCII, most of any text, are copied whole.
    const std::size_t ascii = static_cast<std::size_t>(
        std::find_if(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; }) -
        text.begin());
    out.append(text.substr(0, ascii));
    text.remove_prefix(ascii);
    if (text.empty()) break;

    bool valid = false;
    const std::size_t size = NextUnit(text, &valid);
    out.append(valid ? text.substr(0, size) : REPLACEMENT_);
    text.remove_prefix(size);
  }
  return out;
}

std::optional<std::string> ValidUtf8OrAbsent(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return ValidUtf8(text);
}

void Base64InPlace(std::string* text) { syncer::modp_b64_encode(*text); }

}  // namespace tuvo
