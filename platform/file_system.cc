#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/file.h"
#include "platform/system_call.h"

namespace platform {

namespace {

FileInfo Describe(const struct stat& status) {
  return {.is_folder = S_ISDIR(status.st_mode),
          .is_regular = S_ISREG(status.st_mode),
          .is_link = S_ISLNK(status.st_mode),
          .size = static_cast<std::uint64_t>(status.st_size)};
}

}  // namespace

std::error_code GetFileInfo(const std::string& path, FileInfo* info) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return LastError();
  *info = Describe(status);
  return {};
}

std::error_code GetEntryInfo(const std::string& path, FileInfo* info) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return LastError();
  *info = Describe(status);
  return {};
}

bool Exists(const std::string& path) {
  FileInfo info;
  return !GetFileInfo(path, &info);
}

bool IsFolder(const std::string& path) {
  FileInfo info;
  return !GetFileInfo(path, &info) && info.is_folder;
}

std::error_code ListFolder(const std::string& path, std::vector<std::string>* names) {
  DIR* folder = ::opendir(path.c_str());
  if (!folder) return LastError();
  // Only errno tells the end of the folder from a failure.
  const auto next = [&] {
    errno = 0;
    return ::readdir(folder);
  };
  while (const dirent* entry = next()) names->emplace_back(entry->d_name);
  const std::error_code error = LastError();
  ::closedir(folder);
  return error;
}

std::error_code SyncFolder(const std::string& path) {
  File folder;
  if (const std::error_code error = folder.Open(path, File::Mode::READ)) return error;
  const std::error_code error = folder.Sync();
  // Some file systems have no such operation for folders.
  return error == std::errc::invalid_argument ? std::error_code() : error;
}

std::error_code RemoveFolder(const std::string& path) { return ErrorOf(::rmdir(path.c_str())); }

std::error_code RemoveFile(const std::string& path) { return ErrorOf(::unlink(path.c_str())); }

std::error_code Rename(const std::string& from, const std::string& to) {
  return ErrorOf(::rename(from.c_str(), to.c_str()));
}

std::error_code RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return LastError();
  // The file system lacks the flag. A new link is refused in the same way.
  if (::link(from.c_str(), to.c_str()) == 0) {
    RemoveFile(from);
    return {};
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return LastError();
  // Nor does it keep links (FAT and exFAT through FUSE). Only a plain rename is left, once the name
  // is found free: something that takes the name between the look and the rename is replaced.
  struct stat status;
  if (::lstat(to.c_str(), &status) == 0) return std::make_error_code(std::errc::file_exists);
  if (errno != ENOENT) return LastError();
  return Rename(from, to);
}

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return absolute.lexically_normal().string();
}

}  // namespace platform
