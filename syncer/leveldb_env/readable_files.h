// The two ways in which LevelDB reads a file.

#pragma once

#include <leveldb/env.h>

#include <string>
#include <utility>

#include "platform/file.h"
#include "syncer/leveldb_env/status.h"

namespace leveldb::Win32 {

// For logs and manifests. Not thread-safe.
class Win32SequentialFile final : public SequentialFile {
 public:
  Win32SequentialFile(std::string path, platform::File file)
      : path_(std::move(path)), file_(std::move(file)) {}

  // The result points into `scratch`, so the caller must keep that buffer for as long as it uses
  // the slice. The count starts at zero, and the slice is set on failure too.
  Status Read(std::size_t size, Slice* result, char* scratch) override {
    std::size_t count = 0;
    const std::error_code error = file_.Read({scratch, size}, &count);
    *result = Slice(scratch, count);
    return ToStatus(error, path_);
  }

  // Moves the same file that Read reads from, so the two must not run at once.
  Status Skip(std::uint64_t count) override { return ToStatus(file_.Skip(count), path_); }

 private:
  const std::string path_;
  platform::File file_;
};

// For tables. Thread-safe.
class Win32RandomAccessFile final : public RandomAccessFile {
 public:
  Win32RandomAccessFile(std::string path, platform::File file)
      : path_(std::move(path)), file_(std::move(file)) {}

  // The offset comes with each call and the object keeps no position between reads, so calls from
  // several threads do not disturb each other. As above, the result points into the caller's
  // `scratch`.
  Status Read(std::uint64_t offset, std::size_t size, Slice* result, char* scratch) const override {
    std::size_t count = 0;
    const std::error_code error = file_.ReadAt(offset, {scratch, size}, &count);
    *result = Slice(scratch, count);
    return ToStatus(error, path_);
  }

 private:
  const std::string path_;
  const platform::File file_;
};

}  // namespace leveldb::Win32
