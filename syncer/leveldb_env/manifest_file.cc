/*
 * Passes each append straight on to the file and keeps the first failure in status_, which later
 * appends and syncs return without touching the file again; Close reports only its own outcome.
 */
#include "syncer/leveldb_env/manifest_file.h"

#include <utility>

#include "platform/file_system.h"
#include "syncer/leveldb_env/status.h"

namespace leveldb::Win32 {

ManifestFile::ManifestFile(std::string path, platform::File file)
    : path_(std::move(path)), file_(std::move(file)) {}

Status ManifestFile::Append(const Slice& data) {
  if (status_.ok()) status_ = ToStatus(file_.Write({data.data(), data.size()}), path_);
  return status_;
}

// A folder that fails to sync leaves the file unsynced.
Status ManifestFile::Sync() {
  if (status_.ok()) status_ = ToStatus(platform::SyncFolder(platform::ParentFolder(path_)), path_);
  if (status_.ok()) status_ = ToStatus(file_.Sync(), path_);
  return status_;
}

Status ManifestFile::Close() { return ToStatus(file_.Close(), path_); }

}  // namespace leveldb::Win32
