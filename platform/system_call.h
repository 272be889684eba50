// How the sources of this folder report a failed system call.

#pragma once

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

}  // namespace platform
