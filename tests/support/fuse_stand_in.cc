#include "tests/support/fuse_stand_in.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/file_system.h"
#include "platform/private_file.h"
#include "platform/system_call.h"

namespace test {
namespace {

constexpr int NO_LOOK_ = -1;
constexpr char MOUNT_TABLE_[] = "/proc/self/mountinfo";
constexpr char USER_ID_MAP_[] = "/proc/self/uid_map";

// Read on the thread that judges, but for what fstat reads, which any thread may call.
std::string root_, table_, map_, judged_, above_;
std::atomic<int> failing_ = NO_LOOK_;
std::atomic<int> error_ = 0;
std::atomic<bool> failed_ = false;
std::atomic<int> probe_ = -1;

// Whether the look fails now: it is the one to fail, once.
bool Fails(Look look) {
  int expected = static_cast<int>(look);
  // Compares and disarms in one step, so that even if several threads make the same look, just one
  // of them fails.
  if (!failing_.compare_exchange_strong(expected, NO_LOOK_)) return false;
  failed_ = true;
  errno = error_;
  return true;
}

bool IsUnderRoot(std::string_view path) {
  // The slash check keeps out siblings that share the prefix: with root "/mnt/a", "/mnt/a/b" is
  // under it and "/mnt/ab" is not.
  return path == root_ || (path.starts_with(root_) && path.substr(root_.size()).starts_with('/'));
}

int Lstat(const char* path, struct stat* status) {
  if (judged_ == path && Fails(Look::ENTRY)) return -1;
  return ::lstat(path, status);
}

int Stat(const char* path, struct stat* status) {
  if (judged_ == path && Fails(Look::FOLDER)) return -1;
  if (above_ == path && Fails(Look::ABOVE)) return -1;
  return ::stat(path, status);
}

int Fstat(int descriptor, struct stat* status) {
  if (descriptor == probe_ && Fails(Look::PROBE_OWNER)) return -1;
  return ::fstat(descriptor, status);
}

int Statfs(const char* path, struct statfs* system) {
  if (judged_ == path && Fails(Look::KIND)) return -1;
  if (::statfs(path, system) != 0) return -1;
  // Only the type is replaced. The sizes and other numbers stay those of the real file system.
  if (IsUnderRoot(path)) system->f_type = FUSE_SUPER_MAGIC;
  return 0;
}

int Faccessat(int folder, const char* path, int mode, int flags) {
  if (folder == AT_FDCWD && judged_ == path && Fails(Look::ACCESS)) return -1;
  return ::faccessat(folder, path, mode, flags);
}

int Openat(int folder, const char* path, int flags, mode_t mode) {
  // The two kernel files are matched by name and swapped for the written ones, so the reader goes
  // through its usual open and read.
  if (folder == AT_FDCWD && std::string_view(path) == MOUNT_TABLE_) {
    return Fails(Look::MOUNT_TABLE) ? -1 : ::openat(AT_FDCWD, table_.c_str(), flags, mode);
  }
  if (folder == AT_FDCWD && std::string_view(path) == USER_ID_MAP_) {
    return Fails(Look::USER_ID_MAP) ? -1 : ::openat(AT_FDCWD, map_.c_str(), flags, mode);
  }
  if (folder == AT_FDCWD && judged_ == path && Fails(Look::PROBE_FOLDER)) return -1;
  const bool probe = platform::IsFolderProbe(path);
  if (probe && Fails(Look::PROBE)) return -1;
  const int descriptor = ::openat(folder, path, flags, mode);
  // Fstat gets no path, so the descriptor is kept to let it recognize the probe.
  if (probe) probe_ = descriptor;
  return descriptor;
}

constexpr platform::SystemCalls STAND_IN_ = {
    .lstat = &Lstat,
    .stat = &Stat,
    .fstat = &Fstat,
    .statfs = &Statfs,
    .faccessat = &Faccessat,
    .openat = &Openat,
};

// As the kernel writes a path in the table.
std::string Escaped(std::string_view path) {
  std::string escaped;
  for (const char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char octal[5];
      // A backslash and three octal digits, so a space becomes \040. With the closing null that
      // fills the five bytes exactly.
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      escaped += octal;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

FuseStandIn::FuseStandIn(const std::string& root, uid_t mounter,
                         std::span<const platform::UserIdRange> map) {
  struct stat drive;
  EXPECT_EQ(::stat(root.c_str(), &drive), 0) << root;
  const std::string user = std::to_string(mounter);
  root_ = root;
  table_ = table_folder_ / "mountinfo";
  // The entry carries the device numbers that stat really gives for the root, so that a reader can
  // match it by device as well as by path.
  WriteFile(table_, "40 1 " + std::to_string(::major(drive.st_dev)) + ":" +
                        std::to_string(::minor(drive.st_dev)) + " / " + Escaped(root) +
                        " rw,nosuid,nodev,relatime - fuse.standin standin rw,user_id=" + user +
                        ",group_id=" + user + ",default_permissions,allow_other\n");
  // As the kernel writes it: each number right-aligned in ten columns.
  std::string lines;
  for (const platform::UserIdRange& range : map) {
    char line[40];
    // Three columns of ten, two spaces, a newline and the null take 33 + 1 = 34 of the 40 bytes.
    std::snprintf(line, sizeof line, "%10u %10u %10u\n", range.inside, range.outside, range.count);
    lines += line;
  }
  map_ = table_folder_ / "uid_map";
  WriteFile(map_, lines);
  // Comes last, since the installed functions read the paths set above.
  platform::SetSystemCalls(&STAND_IN_);
}

FuseStandIn::~FuseStandIn() {
  // Comes first, so that later calls through the table no longer reach the state cleared below.
  platform::SetSystemCalls(nullptr);
  failing_ = NO_LOOK_;
  root_.clear();
  map_.clear();
  judged_.clear();
  above_.clear();
}

void FuseStandIn::Fail(Look look, const std::string& judged, int error) {
  judged_ = judged;
  above_ = platform::ParentFolder(judged);
  error_ = error;
  failed_ = false;
  probe_ = -1;
  // Armed last: a thread that finds the look armed then also finds its error, and the reset of
  // failed_ cannot wipe out a failure that has just struck.
  failing_ = static_cast<int>(look);
}

bool FuseStandIn::failed() const { return failed_; }

}  // namespace test
