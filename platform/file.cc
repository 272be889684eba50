#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/private_file.h"
#include "platform/system_call.h"

namespace platform {
namespace {

int OpenFlags(File::Mode mode) {
  switch (mode) {
    case File::Mode::READ:
      return O_RDONLY;
    case File::Mode::UPDATE:
      return O_RDWR | O_CREAT;
    case File::Mode::REPLACE:
      return O_RDWR | O_CREAT | O_EXCL;
    case File::Mode::APPEND:
      return O_WRONLY | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

// `read_some` takes the room that is left and returns what read(2) would.
template <typename ReadSome>
std::error_code ReadFully(std::span<char> buffer, std::size_t* count, ReadSome read_some) {
  for (*count = 0; *count < buffer.size();) {
    const ssize_t result = Uninterrupted([&] { return read_some(buffer.subspan(*count)); });
    if (result <= 0) return ErrorOf(result);
    *count += result;
  }
  return {};
}

// The lock belongs to the open file, not to the process: a second open in the same process is
// refused, and closing that one does not release the first.
std::error_code SetLock(int descriptor, short type) {
  struct flock whole_file = {};
  whole_file.l_type = type;
  whole_file.l_whence = SEEK_SET;
  return ErrorOf(::fcntl(descriptor, F_OFD_SETLK, &whole_file));
}

bool IsLink(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  std::swap(descriptor_, other.descriptor_);
  std::swap(locked_, other.locked_);
  return *this;
}

File::~File() { static_cast<void>(Close()); }

std::error_code File::Open(const std::string& path, Mode mode, Entry entry) {
  if (const std::error_code error = Close()) return error;
  if (mode == Mode::REPLACE && ::unlink(path.c_str()) != 0 && errno != ENOENT) return LastError();
  const int flags =
      OpenFlags(mode) | O_CLOEXEC | (entry == Entry::OWN_FILE ? O_NOFOLLOW | O_NONBLOCK : 0);
  descriptor_ = Uninterrupted([&] { return ::open(path.c_str(), flags, PRIVATE_FILE_MODE_); });
  if (descriptor_ < 0) return LastError();
  if (entry == Entry::OWN_FILE) {
    struct stat status;
    std::error_code error;
    if (System().fstat(descriptor_, &status) != 0) {
      error = LastError();
    } else if (!S_ISREG(status.st_mode)) {
      error = std::make_error_code(std::errc::not_supported);
    }
    if (error) {
      ::close(std::exchange(descriptor_, -1));
      return error;
    }
  }
  // Also one that was there: what the engine writes to is its own. Not what a link leads to,
  // which may be anyone's file anywhere.
  if (mode != Mode::READ && !(entry == Entry::ANY && IsLink(path))) MakePrivate(descriptor_);
  return {};
}

std::error_code File::Close() {
  if (!is_open()) return {};
  // Closing alone would leave the lock with a child that the host has just forked.
  if (std::exchange(locked_, false)) SetLock(descriptor_, F_UNLCK);
  return ErrorOf(::close(std::exchange(descriptor_, -1)));
}

std::error_code File::Read(std::span<char> buffer, std::size_t* count) {
  return ReadFully(buffer, count, [&](std::span<char> room) {
    return ::read(descriptor_, room.data(), room.size());
  });
}

std::error_code File::ReadAt(std::uint64_t offset, std::span<char> buffer,
                             std::size_t* count) const {
  return ReadFully(buffer, count, [&](std::span<char> room) {
    return ::pread(descriptor_, room.data(), room.size(), offset + *count);
  });
}

std::error_code File::Skip(std::uint64_t count) {
  return ErrorOf(::lseek(descriptor_, count, SEEK_CUR));
}

std::error_code File::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written =
        Uninterrupted([&] { return ::write(descriptor_, data.data(), data.size()); });
    if (written < 0) return LastError();
    data.remove_prefix(written);
  }
  return {};
}

std::error_code File::Reserve(std::uint64_t offset, std::uint64_t size) {
  int error;
  do {
    error = ::posix_fallocate(descriptor_, offset, size);
  } while (error == EINTR);
  return {error, std::generic_category()};
}

std::error_code File::Truncate(std::uint64_t size) {
  return ErrorOf(Uninterrupted([&] { return ::ftruncate(descriptor_, size); }));
}

std::error_code File::Sync() {
  return ErrorOf(Uninterrupted([&] { return ::fdatasync(descriptor_); }));
}

std::error_code File::TryLock() {
  std::error_code error = SetLock(descriptor_, F_WRLCK);
  locked_ = !error;
  // The system says either for a lock that another holds.
  if (error == std::errc::permission_denied) {
    error = std::make_error_code(std::errc::resource_unavailable_try_again);
  }
  return error;
}

}  // namespace platform
