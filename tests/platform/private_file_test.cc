#include "platform/private_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "tests/support/files.h"

namespace platform {
namespace {

TEST(PrivateFileTest, EachFileIsNewAndTheOwnersAlone) {
  const test::TempFolder folder;
  const mode_t umask_before = ::umask(0);  // However lax the host's umask is.
  std::string first, second;
  std::FILE* const a = CreatePrivateFile(folder.path(), "report-", ".txt", &first);
  std::FILE* const b = CreatePrivateFile(folder.path(), "report-", ".txt", &second);
  ::umask(umask_before);
  ASSERT_TRUE(a && b);
  std::fputs("text", a);
  std::fclose(a);
  std::fclose(b);

  EXPECT_THAT(first, testing::MatchesRegex(folder.path() + "/report-......\\.txt"));
  EXPECT_NE(first, second);
  EXPECT_EQ(test::ReadFile(first), "text");
  struct stat info = {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PrivateFileTest, MissingFolderGivesNoFile) {
  const test::TempFolder folder;
  std::string path = "untouched";
  EXPECT_EQ(CreatePrivateFile(folder / "missing", "report-", ".txt", &path), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(path, "untouched");
}

}  // namespace
}  // namespace platform
