// Makes the kernel refuse some system calls of this process, as a drive or a system that lacks
// what they ask for does. For a role (roles.h), which plays it in a process of its own: the
// refusal holds until the process ends.

#pragma once

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace test {

struct RefusedCall {
  // SYS_...
  long number;
  // What the call fails with.
  int error;
  // Only the calls whose second argument is this, when it is set: an fcntl's command, say.
  std::optional<std::uint32_t> second_argument = std::nullopt;
};

// From here on each call of `calls` fails with its error, and does nothing.
inline void RefuseSystemCalls(const std::vector<RefusedCall>& calls) {
  constexpr auto LOAD = [](std::size_t offset) {
    return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offset));
  };
  // The low half of the argument, on this little-endian machine.
  constexpr std::size_t SECOND_ARGUMENT = offsetof(seccomp_data, args) + sizeof(std::uint64_t);
  std::vector<sock_filter> filter;
  for (const RefusedCall& call : calls) {
    const bool by_argument = call.second_argument.has_value();
    filter.push_back(LOAD(offsetof(seccomp_data, nr)));
    // Past this call's refusal unless it is the call.
    const auto skip = static_cast<unsigned char>(by_argument ? 3 : 1);
    filter.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call.number), 0, skip));
    if (by_argument) {
      filter.push_back(LOAD(SECOND_ARGUMENT));
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, *call.second_argument, 0, 1));
    }
    filter.push_back(
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(call.error) & SECCOMP_RET_DATA)));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog program = {.len = static_cast<unsigned short>(filter.size()),
                              .filter = filter.data()};
  ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
  ASSERT_EQ(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0);
}

}  // namespace test
