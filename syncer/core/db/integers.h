// How LevelDB's files hold integers: a fixed-width one in little-endian order, and a varint seven
// bits a byte, the lowest first, every byte but the last with its top bit set; and how their names
// do, in decimal digits. Read here for the store's own judgement of its logs, descriptors and
// tables.

#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace syncer::db {

inline std::uint32_t DecodeFixed32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

inline std::uint64_t DecodeFixed64(const char* bytes) {
  return DecodeFixed32(bytes) | std::uint64_t{DecodeFixed32(bytes + 4)} << 32;
}

// The varint at `at`, of at most `max_bits` bits (as many bytes as hold them), and where it ends;
// null when it runs to `limit` unfinished, or is longer.
inline const char* GetVarint(const char* at, const char* limit, int max_bits,
                             std::uint64_t* value) {
  *value = 0;
  for (int shift = 0; shift < max_bits && at < limit; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(*at++);
    *value |= std::uint64_t{byte & 0x7fu} << shift;
    if (!(byte & 0x80)) return at;
  }
  return nullptr;
}

// The number that `digits` spell, all of them, as in the name of a file of the store; nothing for
// anything else, or a number too large.
inline std::optional<std::uint64_t> DecimalNumber(std::string_view digits) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace syncer::db
