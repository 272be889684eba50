/*
 * Gives tests their files and folders, and puts those into states that are hard to reach
 * otherwise: read-only even for root, owned by another user, or unable to grow. The classes change
 * the state in the constructor and undo it in the destructor, so the effect lasts as long as the
 * object. The functions stand alone; most report trouble as a test failure, while others answer
 * with an empty string or false.
 */
#include "tests/support/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test {
namespace {

// Carries the folder's path to the child of a death test, which inherits the environment.
constexpr char FOLDER_VARIABLE_[] = "TUVO_TEST_FOLDER";

using testing::internal::InDeathTestChild;

}  // namespace

TempFolder::TempFolder() {
  if (InDeathTestChild()) {
    path_ = std::getenv(FOLDER_VARIABLE_);
    return;
  }
  // mkdtemp replaces the six X's in place, so path_ holds the real name afterwards.
  path_ = testing::TempDir() + "tuvo-XXXXXX";
  EXPECT_NE(mkdtemp(path_.data()), nullptr);
  setenv(FOLDER_VARIABLE_, path_.c_str(), /*overwrite=*/1);
}

TempFolder::~TempFolder() {
  if (!InDeathTestChild()) std::filesystem::remove_all(path_);
}

void WriteFile(const std::string& path, std::string_view contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The flush comes before the stream is tested, so that an error in writing buffered contents is
  // seen here and not lost in the destructor.
  EXPECT_TRUE(std::ofstream(path, std::ios::binary) << contents << std::flush) << path;
}

std::string ReadFile(const std::string& path) {
  const std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.is_open()) << path;
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::size_t TableIndexOffset(std::string_view table) {
  constexpr std::size_t FOOTER_SIZE = 48;
  EXPECT_GE(table.size(), FOOTER_SIZE);
  if (table.size() < FOOTER_SIZE) return 0;
  const char* at = table.data() + table.size() - FOOTER_SIZE;
  std::uint64_t numbers[3] = {};  // The metaindex's offset and size, the index's offset.
  for (std::uint64_t& number : numbers) {
    // Seven bits a byte, lowest first, until a byte without the high bit: 0xAC 0x02 gives 44 + (2
    // << 7) = 300. The bound stops a varint after ten bytes, so three take at most 30 and stay
    // inside the 48-byte footer.
    for (int shift = 0; shift < 64; shift += 7) {
      const auto byte = static_cast<std::uint8_t>(*at++);
      number |= std::uint64_t{byte & 0x7fu} << shift;
      if (!(byte & 0x80)) break;
    }
  }
  return numbers[2];
}

std::string Permissions(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return "";
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", status.st_mode & 07777);
  return octal;
}

bool GiveToAnotherUser(const std::string& data, const std::string& folder, uid_t owner) {
  // Stops at the first step that fails and does not undo the earlier ones: where chown is refused,
  // the folder is already 0777.
  return ::chmod(folder.c_str(), 0777) == 0 && ::chown(data.c_str(), owner, owner) == 0 &&
         ::chown(folder.c_str(), owner, owner) == 0;
}

namespace {

// Sets or clears the immutable flag, which only root may change.
void SetImmutable(const std::string& path, bool immutable) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0) << path;
  int flags = 0;
  EXPECT_EQ(ioctl(descriptor, FS_IOC_GETFLAGS, &flags), 0) << path;
  // Changes one bit of the flags just read, so that the others keep their values.
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  EXPECT_EQ(ioctl(descriptor, FS_IOC_SETFLAGS, &flags), 0) << path;
  close(descriptor);
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::string path) {
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    if (entry.is_regular_file()) paths_.push_back(entry.path());
  }
  paths_.push_back(std::move(path));
  for (const std::string& each : paths_) {
    std::filesystem::permissions(each,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    // Must follow the change of permissions, because an immutable file refuses that too. The
    // destructor goes the other way round for the same reason.
    if (geteuid() == 0) SetImmutable(each, true);
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  for (const std::string& each : paths_) {
    if (geteuid() == 0) SetImmutable(each, false);
    std::filesystem::permissions(each, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  // By default this signal kills the process. Ignored, it lets a write past the limit fail with
  // EFBIG, which the code under test can handle.
  std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &before_);
  // Only the soft limit is lowered. The hard limit stays, so that the destructor may raise the
  // soft one again without privileges.
  const rlimit limit = {.rlim_cur = bytes, .rlim_max = before_.rlim_max};
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before_); }

}  // namespace test
