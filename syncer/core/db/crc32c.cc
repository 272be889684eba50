/*
 * Computes the checksum a byte at a time, with a table of 256 entries built at compile time.
 */
#include "syncer/core/db/crc32c.h"

#include <array>

namespace syncer::db {
namespace {

// The Castagnoli polynomial, reflected.
constexpr std::uint32_t CRC32C_POLYNOMIAL_ = 0x82f63b78u;

constexpr std::array<std::uint32_t, 256> Crc32cTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t byte = 0; byte < table.size(); ++byte) {
    std::uint32_t crc = byte;
    // For byte 128, seven shifts leave 1, and the eighth drops that bit and leaves the polynomial
    // itself.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? CRC32C_POLYNOMIAL_ : 0);
    table[byte] = crc;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> CRC32C_TABLE_ = Crc32cTable();

}  // namespace

std::uint32_t ExtendCrc32c(std::uint32_t crc, const char* data, std::size_t size) {
  // Undoes the inversion of the previous call's result, so that data may be fed in pieces.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc = CRC32C_TABLE_[(crc ^ static_cast<std::uint8_t>(data[i])) & 0xff] ^ (crc >> 8);
  }
  return ~crc;
}

}  // namespace syncer::db
