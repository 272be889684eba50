#include "platform/private_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/system_call.h"

namespace platform {
namespace {

constexpr mode_t OTHERS_ = S_IRWXG | S_IRWXO;
constexpr mode_t READ_BY_OTHERS_ = S_IRGRP | S_IROTH;
constexpr uid_t ROOT_ = 0;

// Sets the permissions of what stands at the path, unless it is a link, which is left as it is,
// and so is what it leads to.
void SetModeOfEntry(const std::string& path, mode_t mode) {
  ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

// The folder, made now; EEXIST if it was there, as a folder or not.
std::error_code CreatePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), PRIVATE_FOLDER_MODE_) != 0) return LastError();
  // As for files: the umask may have taken the owner's own permissions.
  SetModeOfEntry(path, PRIVATE_FOLDER_MODE_);
  return {};
}

// Whether the folder that `status` describes, which the path leads to, is this user's own.
bool IsOwnFolder(const std::string& path, const struct stat& status) {
  const uid_t user = ::geteuid();
  if (status.st_uid == user) return true;
  return user != ROOT_ && (status.st_mode & READ_BY_OTHERS_) == 0 &&
         ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

void MakePrivate(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return;
  if (!S_ISREG(status.st_mode) || status.st_nlink > 1 || status.st_uid != ::geteuid()) return;
  if ((status.st_mode & 07777) != PRIVATE_FILE_MODE_) ::fchmod(descriptor, PRIVATE_FILE_MODE_);
}

bool IsAnotherUsersFolder(const std::string& path) {
  struct stat entry;
  if (::lstat(path.c_str(), &entry) != 0) return false;
  if (S_ISLNK(entry.st_mode) && entry.st_uid != ::geteuid()) return true;
  struct stat folder;
  if (::stat(path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
  return !IsOwnFolder(path, folder);
}

std::error_code CreatePrivateFolders(const std::string& path) {
  bool made = false;
  // From the top down, each folder of the path, the whole path last.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::error_code error = CreatePrivateFolder(path.substr(0, end));
    if (error && error != std::errc::file_exists) return error;
    made = !error;
    if (end == std::string::npos) break;
  }

  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return LastError();
  if (!S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (IsAnotherUsersFolder(path)) return std::make_error_code(std::errc::permission_denied);
  // Only a folder of the user's own can be closed; a link in its place is not followed.
  if (!made && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == ::geteuid() && (status.st_mode & OTHERS_)) {
    SetModeOfEntry(path, status.st_mode & 07777 & ~OTHERS_);
  }
  return {};
}

std::FILE* CreatePrivateFile(const std::string& folder, std::string_view prefix,
                             std::string_view suffix, std::string* path) {
  std::string name = folder + "/";
  name.append(prefix).append("XXXXXX").append(suffix);
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // Exclusive, and never open to others, whatever the umask allows.
  const int descriptor = ::mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  MakePrivate(descriptor);
  std::FILE* const file = ::fdopen(descriptor, "w");
  if (!file) {
    const int error = errno;
    ::close(descriptor);
    ::unlink(buffer.data());
    errno = error;
    return nullptr;
  }
  path->assign(buffer.data());
  return file;
}

}  // namespace platform
