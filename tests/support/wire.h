// The wire format written by hand, for bytes that no serializer would write: malformed ones, and
// answers too large to build as messages.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/syncer.pb.h"

namespace test {

inline std::string Varint(std::uint64_t value) {
  std::string bytes;
  for (; value >= 0x80; value >>= 7) bytes += static_cast<char>(value | 0x80);
  return bytes + static_cast<char>(value);
}

inline std::string Tag(std::uint32_t number, int wire_type) {
  return Varint(std::uint64_t{number} << 3 | wire_type);
}

inline std::string Delimited(std::uint32_t number, const std::string& bytes) {
  return Tag(number, 2) + Varint(bytes.size()) + bytes;
}

inline std::string Times(std::size_t count, const std::string& bytes) {
  std::string all;
  all.reserve(count * bytes.size());
  for (std::size_t i = 0; i < count; ++i) all += bytes;
  return all;
}

// A Payload of `count` empty users: two bytes each on the wire, and a whole User each once parsed.
inline std::string EmptyUsers(std::size_t count) {
  return Times(count, Delimited(syncer::Payload::kUsersFieldNumber, ""));
}

// As many empty users as are needed to pass `bytes` once parsed.
inline std::size_t EmptyUsersPast(std::size_t bytes) { return bytes / sizeof(syncer::User) + 1; }

}  // namespace test
