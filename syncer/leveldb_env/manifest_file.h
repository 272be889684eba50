#pragma once

#include <leveldb/env.h>

#include <string>

#include "platform/file.h"

namespace leveldb::Win32 {

// Appends to a store's manifest with plain writes. LevelDB forgives a manifest that ends inside a
// record, but the zeros of a mapped file would turn a crash at that point into a wrong checksum,
// and the store would not open without a repair. The first failure is final. Not thread-safe.
class ManifestFile final : public WritableFile {
 public:
  ManifestFile(std::string path, platform::File file);

  Status Append(const Slice& data) override;
  Status Flush() override { return status_; }
  // Syncs the folder first: the tables that the manifest names must be there after a power cut.
  Status Sync() override;
  Status Close() override;

 private:
  const std::string path_;
  platform::File file_;
  Status status_;
};

}  // namespace leveldb::Win32
