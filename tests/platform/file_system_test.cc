#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/files.h"
#include "tests/support/refused_calls.h"
#include "tests/support/roles.h"

namespace platform {
namespace {

constexpr char RENAME_WITHOUT_FLAGS_OR_LINKS_[] = "rename-without-flags-or-links";
constexpr char FOLDER_VARIABLE_[] = "TUVO_RENAMED_FOLDER";

// From here on the process's system calls answer as FAT and exFAT do through FUSE: a rename that
// must replace nothing is refused as not understood, and a link as not allowed.
void RefuseFlaggedRenamesAndLinks() {
  test::RefuseSystemCalls({
      {SYS_renameat2, EINVAL},
      {SYS_linkat, EPERM},
#ifdef SYS_link
      {SYS_link, EPERM},
#endif
  });
}

// In the folder that FOLDER_VARIABLE_ names: moves "file" to the free name "aside", and tries to
// move "kept" onto "taken"; prints the errno of each.
void RenameWithoutFlagsOrLinks() {
  RefuseFlaggedRenamesAndLinks();
  const std::string folder = std::getenv(FOLDER_VARIABLE_);
  std::printf("%d %d\n", RenameWithoutReplacing(folder + "/file", folder + "/aside").value(),
              RenameWithoutReplacing(folder + "/kept", folder + "/taken").value());
}
const test::Role RENAME_WITHOUT_FLAGS_OR_LINKS_ROLE_(RENAME_WITHOUT_FLAGS_OR_LINKS_,
                                                     &RenameWithoutFlagsOrLinks);

// Where neither the rename's flag nor links are kept, a free name is still taken, and a taken one
// is still refused, whatever is there.
TEST(FileSystemTest, RenameWithoutReplacingNeedsNeitherTheFlagNorLinks) {
  const test::TempFolder folder;
  test::WriteFile(folder / "file", "moved");
  test::WriteFile(folder / "kept", "stays");
  test::WriteFile(folder / "taken", "not replaced");
  const std::string log = folder / "role.log";
  std::string variable = FOLDER_VARIABLE_;
  variable.append("=").append(folder.path());
  const pid_t role = test::StartRole(RENAME_WITHOUT_FLAGS_OR_LINKS_, {variable}, log);
  int status = -1;
  ASSERT_EQ(::waitpid(role, &status, 0), role);
  ASSERT_EQ(status, 0) << test::ReadFile(log);

  EXPECT_EQ(test::ReadFile(log), "0 " + std::to_string(EEXIST) + "\n");
  EXPECT_FALSE(Exists(folder / "file"));
  EXPECT_EQ(test::ReadFile(folder / "aside"), "moved");
  EXPECT_EQ(test::ReadFile(folder / "kept"), "stays");
  EXPECT_EQ(test::ReadFile(folder / "taken"), "not replaced");
}

}  // namespace
}  // namespace platform
