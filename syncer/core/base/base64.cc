#include "syncer/core/base/base64.h"

#include <algorithm>
#include <cstdint>

namespace syncer {
namespace {

constexpr char ALPHABET_[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes to four characters.
char* EncodeGroup(const char* bytes, char* out) {
  const auto byte = [&](int i) -> std::uint32_t { return static_cast<unsigned char>(bytes[i]); };
  const std::uint32_t group = byte(0) << 16 | byte(1) << 8 | byte(2);
  out[0] = ALPHABET_[group >> 18];
  out[1] = ALPHABET_[(group >> 12) & 63];
  out[2] = ALPHABET_[(group >> 6) & 63];
  out[3] = ALPHABET_[group & 63];
  return out + 4;
}

}  // namespace

std::size_t modp_b64_encode(char* dest, const char* src, std::size_t len) {
  char* out = dest;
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
