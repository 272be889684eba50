#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test {
namespace {

constexpr char FOLDER_VARIABLE_[] = "TUVO_TEST_FOLDER";

using testing::internal::InDeathTestChild;

}  // namespace

TempFolder::TempFolder() {
  if (InDeathTestChild()) {
    path_ = std::getenv(FOLDER_VARIABLE_);
    return;
  }
  path_ = testing::TempDir() + "tuvo-XXXXXX";
  EXPECT_NE(mkdtemp(path_.data()), nullptr);
  setenv(FOLDER_VARIABLE_, path_.c_str(), /*overwrite=*/1);
}

TempFolder::~TempFolder() {
  if (!InDeathTestChild()) std::filesystem::remove_all(path_);
}

void WriteFile(const std::string& path, std::string_view contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  EXPECT_TRUE(std::ofstream(path, std::ios::binary) << contents << std::flush) << path;
}

std::string ReadFile(const std::string& path) {
  const std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.is_open()) << path;
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::string Permissions(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return "";
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", status.st_mode & 07777);
  return octal;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &before_);
  const rlimit limit = {.rlim_cur = bytes, .rlim_max = before_.rlim_max};
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before_); }

}  // namespace test
