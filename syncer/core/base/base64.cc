#include "syncer/core/base/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace syncer {
namespace {

constexpr char ALPHABET_[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every twelve bits, the first in the lower byte: half as many look-ups as
// one character at a time. Every reply to the editor travels in base64, so this runs over every
// byte of every reply.
constexpr auto PAIRS_ = [] {
  std::array<std::uint16_t, 1 << 12> pairs{};
  for (std::size_t bits = 0; bits < pairs.size(); ++bits) {
    const auto first = static_cast<unsigned char>(ALPHABET_[bits >> 6]);
    const auto second = static_cast<unsigned char>(ALPHABET_[bits & 63]);
    pairs[bits] = static_cast<std::uint16_t>(first | second << 8);
  }
  return pairs;
}();

// The four characters of the 24 bits at the top of `bits`.
std::uint32_t EncodeBits(std::uint64_t bits) {
  return PAIRS_[(bits >> 52) & 0xFFF] | std::uint32_t{PAIRS_[(bits >> 40) & 0xFFF]} << 16;
}

// Three bytes to four characters.
char* EncodeGroup(const char* bytes, char* out) {
  const auto byte = [&](int i) -> std::uint64_t { return static_cast<unsigned char>(bytes[i]); };
  const std::uint32_t text = EncodeBits(byte(0) << 56 | byte(1) << 48 | byte(2) << 40);
  std::memcpy(out, &text, sizeof text);
  return out + 4;
}

}  // namespace

std::size_t modp_b64_encode(char* dest, const char* src, std::size_t len) {
  static_assert(std::endian::native == std::endian::little);
  char* out = dest;
  // Six bytes to eight characters at a step, through a load of eight.
  for (; len >= 8; src += 6, len -= 6) {
    std::uint64_t word;
    std::memcpy(&word, src, sizeof word);
    word = __builtin_bswap64(word);
    const std::uint64_t text = EncodeBits(word) | std::uint64_t{EncodeBits(word << 24)} << 32;
    std::memcpy(out, &text, sizeof text);
    out += sizeof text;
  }
  for (; len >= 3; src += 3, len -= 3) out = EncodeGroup(src, out);
  if (len > 0) {
    char last[3] = {};
    std::copy_n(src, len, last);
    out = EncodeGroup(last, out);
    std::fill(out - (3 - len), out, '=');
  }
  *out = '\0';
  return out - dest;
}

void modp_b64_encode(std::string& data) {
  std::string text((data.size() + 2) / 3 * 4 + 1, '\0');
  text.resize(modp_b64_encode(text.data(), data.data(), data.size()));
  data.swap(text);
}

}  // namespace syncer
