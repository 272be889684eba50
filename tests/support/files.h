// Files for tests.

#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// A new, empty folder, removed with all it holds on destruction.
//
// The child of a death test runs its test again from the top. It is given the folder that its
// parent made last, and leaves it in place, so that the parent can look at what the child left
// behind.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Creates the missing folders too.
void WriteFile(const std::string& path, std::string_view contents);
// Fails the test if there is no such file.
std::string ReadFile(const std::string& path);

// Where the index block of a table, given whole, starts, as its footer says. The footer, a table's
// last 48 bytes, begins with the offset and size of the metaindex block, then of the index block,
// each a varint.
std::size_t TableIndexOffset(std::string_view table);

// The permission bits of a file or folder in octal, such as "0755"; empty if there is none.
std::string Permissions(const std::string& path);

// Gives `data` and `folder`, a folder inside it, to the user `owner`, and opens `folder` to all
// (0777): another user's folder in a data folder of hers. False where this process may not give a
// folder away, as only root may.
bool GiveToAnotherUser(const std::string& data, const std::string& folder, uid_t owner);

// While it lives, what this process makes gets every permission that its maker asks for: the
// laxest umask that a host can have.
class NoUmask {
 public:
  NoUmask() : before_(::umask(0)) {}
  NoUmask(const NoUmask&) = delete;
  NoUmask& operator=(const NoUmask&) = delete;
  ~NoUmask() { ::umask(before_); }

 private:
  const mode_t before_;
};

// While it lives, neither the folder nor the files in it can be changed, not even by root, for whom
// the immutable flag stands in for the permissions that root ignores.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string path);
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  ~ReadOnlyFolder();

 private:
  // The folder and its files, the folder last.
  std::vector<std::string> paths_;
};

// While it lives, no file of this process can grow beyond `bytes`: as good as a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit();

 private:
  rlimit before_;
};

}  // namespace test
