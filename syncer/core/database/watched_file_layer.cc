/*
 * Puts a check before and after the file operations that it overrides: failure() refuses the call
 * once an error is kept, and Watch keeps the first one. Files are opened through Open, which wraps
 * them so that their later reads and writes take the same path through Pass. The wrappers and the
 * layer share one failure_, so an error on one file stops the work on the others. Renames and
 * opens for writing also leave a record, from which made() and set_aside() answer.
 */
#include "syncer/core/database/watched_file_layer.h"

#include <memory>
#include <type_traits>

#include "syncer/core/database/store_folder.h"
#include "syncer/leveldb_env/env.h"

namespace syncer::database {
namespace {

class WatchedLog final : public leveldb::SequentialFile {
 public:
  WatchedLog(WatchedFileLayer& layer, leveldb::SequentialFile* file) : layer_(layer), file_(file) {}
  // The result is emptied first because a refused call never reaches the file, and would otherwise
  // leave the caller's slice as it was.
  leveldb::Status Read(std::size_t size, leveldb::Slice* result, char* scratch) override {
    *result = leveldb::Slice();
    return layer_.Pass([&] { return file_->Read(size, result, scratch); });
  }
  leveldb::Status Skip(std::uint64_t size) override {
    return layer_.Pass([&] { return file_->Skip(size); });
  }

 private:
  WatchedFileLayer& layer_;
  const std::unique_ptr<leveldb::SequentialFile> file_;
};

class WatchedTable final : public leveldb::RandomAccessFile {
 public:
  WatchedTable(WatchedFileLayer& layer, leveldb::RandomAccessFile* file)
      : layer_(layer), file_(file) {}
  leveldb::Status Read(std::uint64_t offset, std::size_t size, leveldb::Slice* result,
                       char* scratch) const override {
    *result = leveldb::Slice();
    return layer_.Pass([&] { return file_->Read(offset, size, result, scratch); });
  }

 private:
  WatchedFileLayer& layer_;
  const std::unique_ptr<leveldb::RandomAccessFile> file_;
};

class WatchedWrite final : public leveldb::WritableFile {
 public:
  WatchedWrite(WatchedFileLayer& layer, leveldb::WritableFile* file) : layer_(layer), file_(file) {}
  leveldb::Status Append(const leveldb::Slice& data) override {
    return layer_.Pass([&] { return file_->Append(data); });
  }
  leveldb::Status Flush() override {
    return layer_.Pass([&] { return file_->Flush(); });
  }
  leveldb::Status Sync() override {
    return layer_.Pass([&] { return file_->Sync(); });
  }
  leveldb::Status Close() override {
    return layer_.Pass([&] { return file_->Close(); });
  }

 private:
  WatchedFileLayer& layer_;
  const std::unique_ptr<leveldb::WritableFile> file_;
};

}  // namespace

leveldb::Status WatchedFileLayer::failure() const {
  // The mutex covers the copy alone, not the operation that follows, so that slow I/O on one
  // thread does not hold up another.
  const std::lock_guard lock(mutex_);
  return failure_;
}

std::set<std::string> WatchedFileLayer::made() const {
  const std::lock_guard lock(mutex_);
  return made_;
}

std::vector<std::pair<std::string, std::string>> WatchedFileLayer::set_aside() const {
  const std::lock_guard lock(mutex_);
  return set_aside_;
}

leveldb::Status WatchedFileLayer::NewSequentialFile(const std::string& path,
                                                    leveldb::SequentialFile** file) {
  // The target writes the opened file into the caller's own `file`, where Open then finds it and
  // puts the wrapper in its place.
  return Open<WatchedLog>(path, file, [&] { return target()->NewSequentialFile(path, file); });
}

leveldb::Status WatchedFileLayer::NewRandomAccessFile(const std::string& path,
                                                      leveldb::RandomAccessFile** file) {
  return Open<WatchedTable>(path, file, [&] { return target()->NewRandomAccessFile(path, file); });
}

leveldb::Status WatchedFileLayer::NewWritableFile(const std::string& path,
                                                  leveldb::WritableFile** file) {
  return Open<WatchedWrite>(path, file, [&] { return target()->NewWritableFile(path, file); });
}

leveldb::Status WatchedFileLayer::NewAppendableFile(const std::string& path,
                                                    leveldb::WritableFile** file) {
  return Open<WatchedWrite>(path, file, [&] { return target()->NewAppendableFile(path, file); });
}

leveldb::Status WatchedFileLayer::GetChildren(const std::string& path,
                                              std::vector<std::string>* names) {
  return Pass([&] { return target()->GetChildren(path, names); });
}

leveldb::Status WatchedFileLayer::GetFileSize(const std::string& path, std::uint64_t* size) {
  if (leveldb::Status failed = failure(); !failed.ok()) return failed;
  return WatchAt(path, target()->GetFileSize(path, size));
}

leveldb::Status WatchedFileLayer::RemoveFile(const std::string& path) {
  // Checked here because the removal is an argument of WatchAt, and so has run by the time WatchAt
  // is entered. A removed path stays in made_.
  if (leveldb::Status failed = failure(); !failed.ok()) return failed;
  return WatchAt(path, target()->RemoveFile(path));
}

leveldb::Status WatchedFileLayer::CreateDir(const std::string& path) {
  return Pass([&] { return target()->CreateDir(path); });
}

leveldb::Status WatchedFileLayer::RemoveDir(const std::string& path) {
  return Pass([&] { return target()->RemoveDir(path); });
}

leveldb::Status WatchedFileLayer::RenameFile(const std::string& from, const std::string& to) {
  if (leveldb::Status failed = failure(); !failed.ok()) return failed;
  const leveldb::Status status = target()->RenameFile(from, to);
  if (status.ok()) {
    const std::lock_guard lock(mutex_);
    // The record follows the file: a made file renamed from A to B is listed as B alone. A file
    // that this layer did not make erases nothing, and so is not added under its new name.
    if (made_.erase(from)) made_.insert(to);
    if (to.find("/" + std::string(LOST_FOLDER_) + "/") != to.npos)
      set_aside_.emplace_back(from, to);
  }
  // A failed rename of the info log is returned but not kept, even where the log is there, so that
  // the calls after it still go through.
  return from.ends_with("/LOG") ? status : WatchAt(from, status);
}

// Opens through `open`, after no failure, and wraps what it opened. Only a file that is there can
// fail to open for reading.
template <typename Watched, typename File, typename Opening>
leveldb::Status WatchedFileLayer::Open(const std::string& path, File** file, Opening open) {
  *file = nullptr;
  if (leveldb::Status failed = failure(); !failed.ok()) return failed;
  constexpr bool READ = !std::is_same_v<File, leveldb::WritableFile>;
  // A missing file excuses a failed read only. For writing, any failure is kept, since the file's
  // absence does not explain it.
  const leveldb::Status status = READ ? WatchAt(path, open()) : Watch(open());
  // Recorded even when the open failed, as the attempt may have left a file behind.
  if (!READ) {
    const std::lock_guard lock(mutex_);
    made_.insert(path);
  }
  // The wrapper takes ownership of the target's file, and the caller owns the wrapper: deleting
  // the wrapper deletes both.
  if (status.ok()) *file = new Watched(*this, *file);
  return status;
}

leveldb::Status WatchedFileLayer::Watch(const leveldb::Status& status) {
  const std::lock_guard lock(mutex_);
  // Later failures do not replace the first, which is the one that explains why the work stopped.
  if (!status.ok() && failure_.ok()) failure_ = status;
  return status;
}

leveldb::Status WatchedFileLayer::WatchAt(const std::string& path, const leveldb::Status& status) {
  if (status.ok()) return status;
  bool there = false;
  // Looks through the target rather than this layer, so that a failure of the look itself is not
  // kept. If the look fails, or finds the file, the original status is kept; only a look that
  // succeeds and finds nothing leaves failure_ alone. The caller gets the original status in each
  // case.
  const leveldb::Status look = leveldb::Win32::Exists(*target(), path, &there);
  return look.ok() && !there ? status : Watch(status);
}

}  // namespace syncer::database
