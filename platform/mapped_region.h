#pragma once

#include <cstdint>
#include <span>
#include <system_error>

#include "platform/file.h"

namespace platform {

// A writable view of part of a file. What is stored in it outlives a crash of the process; only
// what has been synced outlives a power cut. Not thread-safe.
class MappedRegion {
 public:
  // The offset of a region must be a multiple of this.
  static std::size_t Granularity();

  MappedRegion() = default;
  MappedRegion(const MappedRegion&) = delete;
  MappedRegion& operator=(const MappedRegion&) = delete;
  ~MappedRegion() { Unmap(); }

  // Replaces the current view. The range must have been reserved: a store into a page that the
  // disk has no room for kills the process.
  [[nodiscard]] std::error_code Map(const File& file, std::uint64_t offset, std::size_t size);
  void Unmap();

  // Writes the pages that hold the bytes from `begin` up to `end` to the disk.
  [[nodiscard]] std::error_code Sync(std::size_t begin, std::size_t end);

  // Empty while nothing is mapped.
  std::span<char> bytes() const { return bytes_; }

 private:
  std::span<char> bytes_;
};

}  // namespace platform
