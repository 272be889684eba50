/*
 * Copies appended bytes into a mapped window of the file and moves that window forward when it is
 * full. The file's true length is region_file_offset_ plus write_pos_, and Close cuts the padded
 * file back to it. Sync has two parts: the whole file for regions already unmapped, and a range of
 * the current region for the rest.
 */
#include "syncer/leveldb_env/map_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "syncer/leveldb_env/status.h"

namespace leveldb::Win32 {
namespace {

// Regions double, so that a small file stays small and a large one is seldom remapped.
constexpr std::size_t FIRST_REGION_SIZE_ = 64 * 1024;
constexpr std::size_t LARGEST_REGION_SIZE_ = 1024 * 1024;

std::size_t RoundUp(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

std::size_t FirstRegionSize() {
  return RoundUp(FIRST_REGION_SIZE_, platform::MappedRegion::Granularity());
}

}  // namespace

Win32MapFile::Win32MapFile(platform::File file)
    : file_(std::move(file)), next_region_size_(FirstRegionSize()) {}

// With a first region of 64 KiB the next ones are 128 and 256 KiB, so an unclosed file measures
// 64, 192 or 448 KiB. A closed file whose data happens to end on such a multiple answers true as
// well.
bool Win32MapFile::MayBeUnclosed(std::uint64_t size) {
  return size > 0 && size % FirstRegionSize() == 0;
}

Status Win32MapFile::Append(const Slice& data) {
  for (std::size_t done = 0; status_.ok() && done < data.size();) {
    // Before the first append no region is mapped, so the room is empty and the loop maps one.
    const std::span<char> room = region_.bytes().subspan(write_pos_);
    if (room.empty()) {
      Record(MapNextRegion(), "WinMmapFile.Append::UnmapCurrentRegion or MapNewRegion: ");
      continue;
    }
    const std::size_t count = std::min(room.size(), data.size() - done);
    std::memcpy(room.data(), data.data() + done, count);
    write_pos_ += count;
    done += count;
  }
  return status_;
}

Status Win32MapFile::Sync() {
  // Bytes of an unmapped region can no longer be synced through the mapping, so the file itself is
  // synced.
  if (std::exchange(unsynced_unmapped_, false)) {
    Record(file_.Sync(), "WinMmapFile.Sync::FlushFileBuffers: ");
  }
  if (synced_pos_ < write_pos_) {
    Record(region_.Sync(synced_pos_, write_pos_), "WinMmapFile.Sync::FlushViewOfFile: ");
    synced_pos_ = write_pos_;
  }
  return status_;
}

Status Win32MapFile::Close() {
  if (!file_.is_open()) return Status::OK();
  // Taken before the positions are reset below.
  const std::uint64_t size = region_file_offset_ + write_pos_;
  region_.Unmap();
  write_pos_ = synced_pos_ = 0;
  const Status truncated = ToStatus(file_.Truncate(size), "WinMmapFile.Close::SetFilePointer: ");
  const Status closed = ToStatus(file_.Close(), "WinMmapFile.Close::CloseHandle: ");
  return truncated.ok() ? closed : truncated;
}

std::error_code Win32MapFile::MapNextRegion() {
  unsynced_unmapped_ |= synced_pos_ < write_pos_;
  // The offset takes in the old region before its positions go to zero, so their sum stays the
  // true length even if reserving or mapping fails below, and Close still cuts at the right place.
  region_file_offset_ += write_pos_;
  region_.Unmap();
  write_pos_ = synced_pos_ = 0;

  const std::size_t size = next_region_size_;
  if (size < LARGEST_REGION_SIZE_) next_region_size_ *= 2;
  if (const std::error_code error = file_.Reserve(region_file_offset_, size)) return error;
  return region_.Map(file_, region_file_offset_, size);
}

void Win32MapFile::Record(std::error_code error, const char* step) {
  if (error) status_ = ToStatus(error, step);
}

}  // namespace leveldb::Win32
