#include "tests/support/roles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string_view>

namespace test {
namespace {

std::map<std::string_view, void (*)()>& Roles() {
  static std::map<std::string_view, void (*)()> roles;
  return roles;
}

}  // namespace

Role::Role(const char* name, void (*body)()) { Roles()[name] = body; }

std::string RoleEntry(const std::string& name) { return std::string(ROLE_VARIABLE_) + "=" + name; }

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
