/*
 * Holds at most one shared mapping of a file, recorded only in `bytes_`.
 */
#include "platform/mapped_region.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/system_call.h"

namespace platform {

std::size_t MappedRegion::Granularity() { return ::sysconf(_SC_PAGESIZE); }

std::error_code MappedRegion::Map(const File& file, std::uint64_t offset, std::size_t size) {
  // Goes first, so a failure below leaves the region empty, not with its old view.
  Unmap();
  void* start = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.descriptor_, offset);
  if (start == MAP_FAILED) return LastError();
  bytes_ = {static_cast<char*>(start), size};
  return {};
}

void MappedRegion::Unmap() {
  if (!bytes_.empty()) ::munmap(bytes_.data(), bytes_.size());
  bytes_ = {};
}

std::error_code MappedRegion::Sync(std::size_t begin, std::size_t end) {
  // msync needs a page-aligned start: with 4096-byte pages, 5000 up to 6000 becomes 1904 bytes
  // from 4096.
  const std::size_t first_page = begin - begin % Granularity();
  return ErrorOf(::msync(bytes_.data() + first_page, end - first_page, MS_SYNC));
}

}  // namespace platform
