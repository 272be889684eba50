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

// The folder, made now; EEXIST if it was there, as a folder or not.
std::error_code CreatePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), PRIVATE_FOLDER_MODE_) != 0) return LastError();
  // As for files: the umask may have taken the owner's own permissions.
  ::chmod(path.c_str(), PRIVATE_FOLDER_MODE_);
  return {};
}

}  // namespace

void MakePrivate(int descriptor) { ::fchmod(descriptor, PRIVATE_FILE_MODE_); }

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
  if (status.st_uid != ::geteuid()) return std::make_error_code(std::errc::permission_denied);
  if (!made && (status.st_mode & OTHERS_)) ::chmod(path.c_str(), status.st_mode & 07777 & ~OTHERS_);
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
