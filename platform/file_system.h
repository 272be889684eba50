// Files and folders by name. Paths are UTF-8 with "/", and are used as they are given.

#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

struct FileInfo {
  bool is_folder = false;
  bool is_regular = false;
  // Only GetEntryInfo describes a link as itself.
  bool is_link = false;
  std::uint64_t size = 0;
};

// Follows symbolic links. Leaves `info` as it was on failure.
[[nodiscard]] std::error_code GetFileInfo(const std::string& path, FileInfo* info);
// The same, but a link in the last component is described, not followed.
[[nodiscard]] std::error_code GetEntryInfo(const std::string& path, FileInfo* info);
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);

// Appends the names in the system's order, "." and ".." among them. A folder that can be opened but
// not read to its end leaves the names read so far.
[[nodiscard]] std::error_code ListFolder(const std::string& path, std::vector<std::string>* names);

// Makes the folder's entries outlive a power cut.
[[nodiscard]] std::error_code SyncFolder(const std::string& path);
// The folder must be empty.
std::error_code RemoveFolder(const std::string& path);
std::error_code RemoveFile(const std::string& path);

// Replaces a file at `to` in one atomic step.
[[nodiscard]] std::error_code Rename(const std::string& from, const std::string& to);
// Fails with EEXIST if `to` exists. On a file system that has no such rename, nor links, the name
// is looked at first, and the rename may replace what takes it in between.
[[nodiscard]] std::error_code RenameWithoutReplacing(const std::string& from,
                                                     const std::string& to);

// The path without its last component: "." for a bare name.
std::string ParentFolder(const std::string& path);
// The path from the root, against the current folder, with "." and ".." resolved by name. The
// path as it was when the current folder is unknown.
std::string AbsolutePath(const std::string& path);

}  // namespace platform
