/*
 * Starts this binary again as a child that plays a named role, and runs the role there. Role's
 * constructor enters a body in a table by name; StartRole passes the name through the environment,
 * and RunRoleIfNamed looks it up in the child.
 */
#include "tests/support/roles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

extern char** environ;

namespace test {
namespace {

// The null-ended array of pointers that the system's calls take, into `strings`.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  // The pointers lead into `strings`, which must outlive them and stay unchanged.
  std::vector<char*> pointers;
  for (std::string& string : strings) pointers.push_back(string.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::map<std::string_view, void (*)()>& Roles() {
  // Made at first use, so static Role objects in other source files can register whatever the
  // order of their initialization.
  static std::map<std::string_view, void (*)()> roles;
  return roles;
}

}  // namespace

Role::Role(const char* name, void (*body)()) { Roles()[name] = body; }

std::string RoleEntry(const std::string& name) { return std::string(ROLE_VARIABLE_) + "=" + name; }

pid_t StartRole(const std::string& name, std::vector<std::string> variables, const std::string& log,
                const std::vector<std::pair<int, int>>& descriptors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these in order, and the log takes descriptors 1 and 2 last, so a pair
  // cannot give it those.
  for (const auto& [ours, theirs] : descriptors) {
    posix_spawn_file_actions_adddup2(&actions, ours, theirs);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<std::string> words = {exe};
  // Ahead of the inherited entries because getenv finds the first match: a role that starts
  // another passes on the new name.
  variables.push_back(RoleEntry(name));
  for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, Pointers(words).data(),
                                  Pointers(variables).data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number, not -1, on failure.
  return spawned == 0 ? pid : -1;
}

int RunRoleIfNamed() {
  const char* name = std::getenv(ROLE_VARIABLE_);
  if (name == nullptr) return -1;
  const auto role = Roles().find(name);
  if (role == Roles().end()) {
    ADD_FAILURE() << "No role " << name;
  } else {
    role->second();
  }
  return testing::UnitTest::GetInstance()->Failed() ? 1 : 0;
}

}  // namespace test
