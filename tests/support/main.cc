#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/roles.h"

int main(int argc, char* argv[]) {
  // The test servers are on loopback, whatever proxy the machine has.
  setenv("no_proxy", "*", /*overwrite=*/1);
  // A forked child would lack the engine's background threads, so death tests start afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleMock(&argc, argv);
  if (const int code = test::RunRoleIfNamed(); code >= 0) return code;
  return RUN_ALL_TESTS();
}
