// A file layer that stops at the first I/O error, for the work on the store's files that LevelDB
// would carry on past one.
//
// LevelDB goes on past most failures where it is not strict: its repair would drop the records of
// a log that it could not read, set aside a file that it could not copy, and write a descriptor of
// what it half read; an open that replays a log drops what it could not read, writes the rest into
// a table, and deletes the log. Through this layer, every call after the first failure fails with
// it, so that nothing is written, moved or deleted on what was half read.

#pragma once

#include <leveldb/env.h>
#include <leveldb/status.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace syncer::database {

// Passes every call on until one meets an I/O error, and from then on fails every call with that
// error. A file that is not there is no such error: LevelDB looks for a table under its older name
// too, and turns over an info log that may not be there. Damage is no I/O error either: LevelDB
// finds it above this layer. Thread-safe, as LevelDB's background work needs; the files that it
// opened must be closed before it goes.
class WatchedFileLayer final : public leveldb::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;

  // The first failure, or OK.
  leveldb::Status failure() const;
  // The files made through this layer that may still be there, under their latest names: LevelDB's
  // repair renames the files that it made, and of the store's, only its info log and those that it
  // moves into lost/.
  std::set<std::string> made() const;
  // What was moved into the store's lost/ folder: where each was, and where it went. LevelDB's
  // repair moves a table there before it gives the copy that it made of it the table's name, so
  // that once the copy is removed, the table can go back.
  std::vector<std::pair<std::string, std::string>> set_aside() const;

  leveldb::Status NewSequentialFile(const std::string& path,
                                    leveldb::SequentialFile** file) override;
  leveldb::Status NewRandomAccessFile(const std::string& path,
                                      leveldb::RandomAccessFile** file) override;
  leveldb::Status NewWritableFile(const std::string& path, leveldb::WritableFile** file) override;
  leveldb::Status NewAppendableFile(const std::string& path, leveldb::WritableFile** file) override;
  leveldb::Status GetChildren(const std::string& path, std::vector<std::string>* names) override;
  leveldb::Status GetFileSize(const std::string& path, std::uint64_t* size) override;
  leveldb::Status RemoveFile(const std::string& path) override;
  leveldb::Status CreateDir(const std::string& path) override;
  leveldb::Status RemoveDir(const std::string& path) override;
  // The info log is turned over whether or not there is one, and holds nothing of the store's.
  leveldb::Status RenameFile(const std::string& from, const std::string& to) override;

  // An operation of an open file, or of the folder: refused after a failure, watched before.
  template <typename Operation>
  leveldb::Status Pass(Operation operation) {
    if (leveldb::Status failed = failure(); !failed.ok()) return failed;
    return Watch(operation());
  }

 private:
  template <typename Watched, typename File, typename Opening>
  leveldb::Status Open(const std::string& path, File** file, Opening open);

  leveldb::Status Watch(const leveldb::Status& status);
  // A failure on a file that is not there is the file's absence.
  leveldb::Status WatchAt(const std::string& path, const leveldb::Status& status);

  mutable std::mutex mutex_;
  leveldb::Status failure_;
  std::set<std::string> made_;
  std::vector<std::pair<std::string, std::string>> set_aside_;
};

}  // namespace syncer::database
