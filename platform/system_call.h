// How the sources of this folder report a failed system call, and the calls through which they
// look at what stands at a path.

#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cerrno>
#include <system_error>

namespace platform {

inline std::error_code LastError() { return {errno, std::generic_category()}; }

// The outcome of a call that returns a negative number, and sets errno, when it fails.
inline std::error_code ErrorOf(long result) { return result < 0 ? LastError() : std::error_code(); }

// Repeats such a call while the host's signals interrupt it.
template <typename Call>
auto Uninterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// The calls by which a folder is judged (private_file.h), the mount table and the user ID map read,
// and a file that was just opened looked at: each as the system's own, with its arguments and its
// answer. They are a seam, so that a test can stand in for a drive: fail a look as a failing disk
// does, or answer as another kind of file system would.
struct SystemCalls {
  int (*lstat)(const char* path, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*fstat)(int descriptor, struct stat* status);
  int (*statfs)(const char* path, struct statfs* system);
  int (*faccessat)(int folder, const char* path, int mode, int flags);
  int (*openat)(int folder, const char* path, int flags, mode_t mode);
};

// The calls in place: the system's own, unless a test has put others in their place. Any thread.
const SystemCalls& System();

// Puts `calls` in place, or the system's own again for null. For a test, while no other thread
// makes such a call; `calls` must last until others are put in their place.
void SetSystemCalls(const SystemCalls* calls);

}  // namespace platform
