#pragma once

#include <leveldb/env.h>

#include <cstdint>

#include "platform/file.h"
#include "platform/mapped_region.h"

namespace leveldb::Win32 {

// Appends to a file through a mapped region, so that an append is a copy in memory and still
// outlives a crash of the process. Until it is closed, the file is padded with zeros to the end of
// the current region. Not thread-safe.
//
// The first failure is final. LevelDB would otherwise go on writing behind a torn record, and lose
// all of that at the next open.
class Win32MapFile final : public WritableFile {
 public:
  // Takes an empty file that is open for reading and writing.
  explicit Win32MapFile(platform::File file);
  ~Win32MapFile() override { Close(); }

  // Whether a file of this size may be one that was never closed, and so ends in zeros after its
  // data: every region ends on a multiple of the first one's size.
  static bool MayBeUnclosed(std::uint64_t size);

  Status Append(const Slice& data) override;
  Status Flush() override { return status_; }
  Status Sync() override;
  // Cuts the file back to what was appended.
  Status Close() override;

 private:
  std::error_code MapNextRegion();
  void Record(std::error_code error, const char* step);

  platform::File file_;
  platform::MappedRegion region_;
  std::size_t next_region_size_;
  std::uint64_t region_file_offset_ = 0;
  // How far the current region has been written, and how far synced.
  std::size_t write_pos_ = 0;
  std::size_t synced_pos_ = 0;
  // Whether an earlier region was left with bytes that had not been synced.
  bool unsynced_unmapped_ = false;
  Status status_;
};

}  // namespace leveldb::Win32
