#include "platform/private_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/file.h"
#include "tests/support/files.h"

namespace platform {
namespace {

TEST(PrivateFileTest, EachFileIsNewAndTheOwnersAlone) {
  const test::TempFolder folder;
  std::string first, second;
  std::FILE *a, *b;
  {
    const test::NoUmask no_umask;  // However lax the host's umask is.
    a = CreatePrivateFile(folder.path(), "report-", ".txt", &first);
    b = CreatePrivateFile(folder.path(), "report-", ".txt", &second);
  }
  ASSERT_TRUE(a && b);
  std::fputs("text", a);
  std::fclose(a);
  std::fclose(b);

  EXPECT_THAT(first, testing::MatchesRegex(folder.path() + "/report-......\\.txt"));
  EXPECT_NE(first, second);
  EXPECT_EQ(test::ReadFile(first), "text");
  EXPECT_EQ(test::Permissions(first), "0600");
}

TEST(PrivateFileTest, WhatIsMadeOrWrittenIsTheOwnersAloneWhateverTheUmask) {
  const test::TempFolder folder;
  // As a lax umask let them be made: a folder of the host's, and the engine's own from before.
  for (const char* name : {"host", "store"}) ASSERT_EQ(::mkdir((folder / name).c_str(), 0777), 0);
  for (const char* name : {"LOCK", "read"}) test::WriteFile(folder / name, "");
  for (const char* name : {"host", "store", "LOCK", "read"}) {
    ASSERT_EQ(::chmod((folder / name).c_str(), 0777), 0);
  }
  {
    const test::NoUmask no_umask;
    for (const auto& [name, mode] : {std::pair{"new", File::Mode::UPDATE},
                                     {"replaced", File::Mode::REPLACE},
                                     {"appended", File::Mode::APPEND},
                                     {"LOCK", File::Mode::UPDATE},
                                     {"read", File::Mode::READ}}) {
      File file;
      EXPECT_FALSE(file.Open(folder / name, mode)) << name;
    }
    EXPECT_FALSE(CreatePrivateFolders(folder / "host/data/user"));
    EXPECT_FALSE(CreatePrivateFolders(folder / "store"));
  }

  const std::pair<const char*, const char*> expected[] = {
      {"new", "0600"},       {"replaced", "0600"},       {"appended", "0600"},
      {"LOCK", "0600"},      {"read", "0777"},           {"host", "0777"},
      {"host/data", "0700"}, {"host/data/user", "0700"}, {"store", "0700"},
  };
  for (const auto& [name, mode] : expected)
    EXPECT_EQ(test::Permissions(folder / name), mode) << name;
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
