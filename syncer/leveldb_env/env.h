#pragma once

#include <leveldb/env.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/threads.h"

namespace leveldb::Win32 {

// How every store reaches its files, its lock and its background work. Paths are used as they are
// given. A file is opened only as a regular file of its folder: a symbolic link in its place is
// never followed, and a FIFO or a device is never read. What it makes is its owner's alone
// (platform/private_file.h). Every failure is an IOError; nothing is logged or retried.
// Thread-safe.
class Win32Env final : public Env {
 public:
  // Never destroyed, and neither are its threads: a store may still be open when the process exits.
  static Win32Env& instance();

  Status NewSequentialFile(const std::string& path, SequentialFile** result) override;
  Status NewRandomAccessFile(const std::string& path, RandomAccessFile** result) override;
  // The file starts out empty. After a failure it refuses every further append.
  Status NewWritableFile(const std::string& path, WritableFile** result) override;
  Status NewLogger(const std::string& path, Logger** result) override;

  bool FileExists(const std::string& path) override;
  // Appends to `result`.
  Status GetChildren(const std::string& path, std::vector<std::string>* result) override;
  // Where nothing is at the path, the IOError says so (FoundNothing). LevelDB and a start ask the
  // size of a file that the folder's listing shows, and one gone since is a look that failed, as
  // on a drive whose listing is stale; only Listed takes it for an absence.
  Status GetFileSize(const std::string& path, std::uint64_t* size) override;
  Status RemoveFile(const std::string& path) override;
  // Creates missing parents too. A folder that exists is a success, and is closed to others if it
  // is reported as the user's. Whose it is, the store judges once it is made.
  Status CreateDir(const std::string& path) override;
  Status RemoveDir(const std::string& path) override;
  // Replaces the target atomically.
  Status RenameFile(const std::string& from, const std::string& to) override;

  // Excludes this process as well as others. A lock that another holder has fails as
  // LockedElsewhere says; a lock file that cannot be opened, with the system's text; and a lock
  // that the drive cannot take (one that keeps no locks, or fails), with "Could not lock file: "
  // and the system's text.
  Status LockFile(const std::string& path, FileLock** lock) override;
  Status UnlockFile(FileLock* lock) override;

  void Schedule(void (*function)(void*), void* argument) override;
  void StartThread(void (*function)(void*), void* argument) override;

  Status GetTestDirectory(std::string* path) override;
  // For measuring intervals: monotonic, in whole milliseconds.
  std::uint64_t NowMicros() override;
  void SleepForMicroseconds(int microseconds) override;

 private:
  Win32Env() = default;

  platform::ThreadPool pool_;
};

// Whether a log or table of this size may have been left open by a process that died while it
// wrote: such a file ends in the zeros that the writer lays ahead of its data, and its last
// record may be torn.
bool MayBeUnclosed(std::uint64_t size);

// What LockFile of `path` says when another holder has the lock: "Could not lock file.", alone.
Status LockedElsewhere(const std::string& path);

// Whether a failed LockFile met another holder of the lock, rather than a file that it could not
// open or a lock that could not be taken.
bool IsLockedElsewhere(const Status& status);

// Whether a failed GetFileSize found nothing at its path, rather than failing to look.
bool FoundNothing(const Status& status);

// Whether an entry is at `path`, as the listing of its folder through `env` shows it (Listed).
// Env's FileExists answers no when it cannot tell, as a stat that fails does; this fails, with
// `there` false, when the folder cannot be listed, so that a look that failed is never taken for
// an absence. For the few files of a store's folder that a start or a repair looks for.
Status Exists(Env& env, const std::string& path, bool* there);

// Whether `name` is in the folder at `folder`, judged from `names`, a listing of it through `env`.
// A drive that folds case may list a name in another case than its own and find it by either, as
// FAT mounted with shortname=lower lists CURRENT as "current": a name listed only in another case
// is looked up by its own name through `env` (GetFileSize), and is there when that finds it. Fails,
// with `there` false, when that look fails for any reason but that nothing is there (FoundNothing).
Status Listed(Env& env, const std::string& folder, const std::vector<std::string>& names,
              std::string_view name, bool* there);

// Removes the file at `path` if Exists finds it there: nothing there is nothing to remove. Fails
// when the look or the removal fails.
Status RemoveIfThere(Env& env, const std::string& path);

}  // namespace leveldb::Win32
