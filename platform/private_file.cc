#include "platform/private_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::FILE* CreatePrivateFile(const std::string& folder, std::string_view prefix,
                             std::string_view suffix, std::string* path) {
  std::string name = folder + "/";
  name.append(prefix).append("XXXXXX").append(suffix);
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // Exclusive, and with the owner's read and write permission alone, whatever the umask allows.
  const int descriptor = ::mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (descriptor < 0) return nullptr;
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
