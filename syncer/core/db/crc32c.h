// CRC-32C, the checksum of LevelDB's log records and table blocks, and the mask under which both
// store it.

#pragma once

#include <cstddef>
#include <cstdint>

namespace syncer::db {

// The checksum of what `crc` covers followed by the `size` bytes at `data`. The checksum of
// nothing is 0, so that ExtendCrc32c(0, ...) is the checksum of the bytes alone.
std::uint32_t ExtendCrc32c(std::uint32_t crc, const char* data, std::size_t size);

// A checksum as it is stored: rotated and offset, so that the checksum of bytes that hold
// checksums stays sound.
inline std::uint32_t MaskCrc32c(std::uint32_t crc) {
  return ((crc >> 15) | (crc << 17)) + 0xa282ead8u;
}

}  // namespace syncer::db
