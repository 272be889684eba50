// Parts that a process of the test binary plays in place of running the tests, for a test that
// needs another process: a host that is killed, say. The test starts this binary again with
// ROLE_VARIABLE_ set to the role's name in its environment; main then runs that role alone and
// exits, with 1 when a check inside it failed and 0 otherwise.
//
// Roles are registered by static objects before main, and run on the main thread.

#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace test {

inline constexpr char ROLE_VARIABLE_[] = "TUVO_TEST_ROLE";

class Role {
 public:
  // `name` is a literal; `body` may use the checks of GoogleTest.
  Role(const char* name, void (*body)());
};

// The environment entry that makes a new process of this binary play `name`.
std::string RoleEntry(const std::string& name);

// Starts a process of this binary that plays `name`, with this process's environment and the
// entries of `variables` ("NAME=value") before it, its standard output and error written to the
// file `log`, and each of `descriptors` (one of this process's, the number the child sees it as)
// given to it. Returns the child's pid, which the caller waits for, or -1 when it could not start.
pid_t StartRole(const std::string& name, std::vector<std::string> variables, const std::string& log,
                const std::vector<std::pair<int, int>>& descriptors = {});

// Runs the role that the environment names and returns the process's exit code; -1 when none is
// named. An unknown name is a failure.
int RunRoleIfNamed();

}  // namespace test
