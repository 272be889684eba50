// A file layer over another that fails one of its file operations, or every one from some point
// on, as a failing or full disk does.
//
// The operations are counted from 1 in the order they come, on every thread: opening, removing,
// renaming, sizing and looking for files, listing and making folders, taking the lock, and each
// read, skip, append, flush, sync and close of an open file. One that fails is an IOError and is
// not passed on; a look that fails answers no, as the usual file layer does when its stat fails. A
// file whose append, flush or sync failed refuses every later one, as the usual file layer does.
// Thread-safe; it must outlive the files that it opened.

#pragma once

#include <leveldb/env.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

class FaultyEnv final : public leveldb::EnvWrapper {
 public:
  enum class Fault {
    NONE,      // Nothing fails; the count still runs.
    ONCE,      // Operation `at` fails, and no other.
    FOR_GOOD,  // Operation `at` fails, and every one after it.
  };

  FaultyEnv(leveldb::Env* target, Fault fault, std::int64_t at);

  // The operations so far, and how many of them failed.
  std::int64_t operations() const { return operations_; }
  std::int64_t failures() const { return failures_; }

  // The writes refused on the calling thread so far, by any FaultyEnv: failed appends, flushes,
  // syncs and closes, and files that could not be made for writing.
  static std::int64_t WriteFailuresOnThisThread();

  // Counts one operation; true when it must fail. For the files that this layer opens.
  bool Fails();
  // A write was refused on this thread.
  static void CountWriteFailure();

  leveldb::Status NewSequentialFile(const std::string& path,
                                    leveldb::SequentialFile** result) override;
  leveldb::Status NewRandomAccessFile(const std::string& path,
                                      leveldb::RandomAccessFile** result) override;
  leveldb::Status NewWritableFile(const std::string& path, leveldb::WritableFile** result) override;
  leveldb::Status NewAppendableFile(const std::string& path,
                                    leveldb::WritableFile** result) override;
  bool FileExists(const std::string& path) override;
  leveldb::Status GetChildren(const std::string& path, std::vector<std::string>* result) override;
  leveldb::Status RemoveFile(const std::string& path) override;
  leveldb::Status CreateDir(const std::string& path) override;
  leveldb::Status RemoveDir(const std::string& path) override;
  leveldb::Status GetFileSize(const std::string& path, std::uint64_t* size) override;
  leveldb::Status RenameFile(const std::string& from, const std::string& to) override;
  leveldb::Status LockFile(const std::string& path, leveldb::FileLock** lock) override;

  // The status of an operation that fails.
  static leveldb::Status Failure(const std::string& what);

 private:
  const Fault fault_;
  const std::int64_t at_;
  std::atomic<std::int64_t> operations_ = 0;
  std::atomic<std::int64_t> failures_ = 0;
};

}  // namespace test
