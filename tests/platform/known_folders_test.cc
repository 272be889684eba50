/*
 * Checks that the executable's folder comes without a trailing slash and holds a file named
 * tuvo_tests.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace platform {
namespace {

TEST(KnownFoldersTest, ExecutableFolderHoldsThisProgram) {
  const std::string folder = ExecutableFolder().value();
  EXPECT_FALSE(folder.ends_with('/'));
  EXPECT_TRUE(Exists(folder + "/tuvo_tests"));
}

}  // namespace
}  // namespace platform
