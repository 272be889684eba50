/*
 * Puts a counting layer between a caller and a real leveldb file layer, and turns chosen
 * operations into errors. Each overridden call first asks Fails, which numbers the operation and
 * decides by the fault and its position; only if it passes does the call reach the target. Files
 * that open well are wrapped, so that their reads and writes draw numbers from the same counter as
 * the calls on paths. Refused writes are also counted per thread, across all instances.
 */
#include "tests/support/faulty_env.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace test {
namespace {

// One counter for each thread, so a test can tell whether its own calls met a refused write,
// whatever background threads ran into.
thread_local std::int64_t write_failures_on_this_thread = 0;

using leveldb::Slice;
using leveldb::Status;

class FaultySequentialFile final : public leveldb::SequentialFile {
 public:
  FaultySequentialFile(FaultyEnv& env, std::unique_ptr<leveldb::SequentialFile> file)
      : env_(env), file_(std::move(file)) {}

  Status Read(std::size_t n, Slice* result, char* scratch) override {
    if (env_.Fails()) return FaultyEnv::Failure("read");
    return file_->Read(n, result, scratch);
  }
  Status Skip(std::uint64_t n) override {
    if (env_.Fails()) return FaultyEnv::Failure("skip");
    return file_->Skip(n);
  }

 private:
  FaultyEnv& env_;
  const std::unique_ptr<leveldb::SequentialFile> file_;
};

class FaultyRandomAccessFile final : public leveldb::RandomAccessFile {
 public:
  FaultyRandomAccessFile(FaultyEnv& env, std::unique_ptr<leveldb::RandomAccessFile> file)
      : env_(env), file_(std::move(file)) {}

  Status Read(std::uint64_t offset, std::size_t n, Slice* result, char* scratch) const override {
    if (env_.Fails()) return FaultyEnv::Failure("read");
    return file_->Read(offset, n, result, scratch);
  }

 private:
  FaultyEnv& env_;
  const std::unique_ptr<leveldb::RandomAccessFile> file_;
};

class FaultyWritableFile final : public leveldb::WritableFile {
 public:
  FaultyWritableFile(FaultyEnv& env, std::unique_ptr<leveldb::WritableFile> file)
      : env_(env), file_(std::move(file)) {}

  Status Append(const Slice& data) override {
    return Checked("append", [&] { return file_->Append(data); });
  }
  Status Flush() override {
    return Checked("flush", [&] { return file_->Flush(); });
  }
  Status Sync() override {
    return Checked("sync", [&] { return file_->Sync(); });
  }
  // Does not go through Checked, so a file that is already broken can still be closed, and its
  // close still takes a number.
  Status Close() override {
    if (env_.Fails()) {
      // The real file is closed even when the close is reported as failed, so that its descriptor
      // is not leaked. Its own status is dropped.
      file_->Close();
      FaultyEnv::CountWriteFailure();
      return FaultyEnv::Failure("close");
    }
    return file_->Close();
  }

 private:
  template <typename Operation>
  Status Checked(const char* what, Operation operation) {
    // The order matters: a broken file is refused without asking Fails, so the refusal takes no
    // operation number. If append number 5 fails, a flush after it is refused too, yet the count
    // stays at 5 and failures at 1, while the thread's write failures rise to 2.
    if (broken_ || env_.Fails()) {
      broken_ = true;
      FaultyEnv::CountWriteFailure();
      return FaultyEnv::Failure(what);
    }
    Status status = operation();
    // A real error breaks the file just as an injected one does, but is not counted as a refused
    // write.
    if (!status.ok()) broken_ = true;
    return status;
  }

  FaultyEnv& env_;
  const std::unique_ptr<leveldb::WritableFile> file_;
  bool broken_ = false;
};

// Opens through `open`, and wraps what it opened.
template <typename Wrapper, typename File, typename Open>
Status Wrapped(FaultyEnv& env, File** result, Open open) {
  *result = nullptr;
  if (env.Fails()) {
    // File is the leveldb base type, so this covers both new and appendable files, and leaves out
    // the two kinds opened for reading.
    if constexpr (std::is_same_v<File, leveldb::WritableFile>) FaultyEnv::CountWriteFailure();
    return FaultyEnv::Failure("open");
  }
  File* file = nullptr;
  const Status status = open(&file);
  // The wrapper takes ownership of the opened file, and the caller owns the wrapper. On an error
  // the result stays null.
  if (status.ok()) *result = new Wrapper(env, std::unique_ptr<File>(file));
  return status;
}

}  // namespace

FaultyEnv::FaultyEnv(leveldb::Env* target, Fault fault, std::int64_t at)
    : EnvWrapper(target), fault_(fault), at_(at) {}

bool FaultyEnv::Fails() {
  // The atomic increment gives each operation a number of its own, even when threads race, so ONCE
  // can match a single operation at most. With `at` 3, operations 1 and 2 pass and 3 fails; 4
  // passes under ONCE and fails under FOR_GOOD.
  const std::int64_t operation = ++operations_;
  const bool fails = (fault_ == Fault::ONCE && operation == at_) ||
                     (fault_ == Fault::FOR_GOOD && operation >= at_);
  if (fails) ++failures_;
  return fails;
}

std::int64_t FaultyEnv::WriteFailuresOnThisThread() { return write_failures_on_this_thread; }

void FaultyEnv::CountWriteFailure() { ++write_failures_on_this_thread; }

Status FaultyEnv::Failure(const std::string& what) {
  return Status::IOError("injected fault", what);
}

Status FaultyEnv::NewSequentialFile(const std::string& path, leveldb::SequentialFile** result) {
  return Wrapped<FaultySequentialFile>(
      *this, result, [&](auto** file) { return target()->NewSequentialFile(path, file); });
}

Status FaultyEnv::NewRandomAccessFile(const std::string& path, leveldb::RandomAccessFile** result) {
  return Wrapped<FaultyRandomAccessFile>(
      *this, result, [&](auto** file) { return target()->NewRandomAccessFile(path, file); });
}

Status FaultyEnv::NewWritableFile(const std::string& path, leveldb::WritableFile** result) {
  return Wrapped<FaultyWritableFile>(
      *this, result, [&](auto** file) { return target()->NewWritableFile(path, file); });
}

Status FaultyEnv::NewAppendableFile(const std::string& path, leveldb::WritableFile** result) {
  return Wrapped<FaultyWritableFile>(
      *this, result, [&](auto** file) { return target()->NewAppendableFile(path, file); });
}

bool FaultyEnv::FileExists(const std::string& path) {
  // There is no status to carry an error here, so an injected failure looks the same to the caller
  // as a missing file.
  return !Fails() && target()->FileExists(path);
}

Status FaultyEnv::GetChildren(const std::string& path, std::vector<std::string>* result) {
  if (Fails()) return Failure("list");
  return target()->GetChildren(path, result);
}

Status FaultyEnv::RemoveFile(const std::string& path) {
  if (Fails()) return Failure("remove");
  return target()->RemoveFile(path);
}

Status FaultyEnv::CreateDir(const std::string& path) {
  if (Fails()) return Failure("make folder");
  return target()->CreateDir(path);
}

Status FaultyEnv::RemoveDir(const std::string& path) {
  if (Fails()) return Failure("remove folder");
  return target()->RemoveDir(path);
}

Status FaultyEnv::GetFileSize(const std::string& path, std::uint64_t* size) {
  if (Fails()) return Failure("size");
  return target()->GetFileSize(path, size);
}

Status FaultyEnv::RenameFile(const std::string& from, const std::string& to) {
  if (Fails()) return Failure("rename");
  return target()->RenameFile(from, to);
}

// Only taking the lock is counted. Releasing it is not overridden, so it goes straight to the
// target.
Status FaultyEnv::LockFile(const std::string& path, leveldb::FileLock** lock) {
  if (Fails()) return Failure("lock");
  return target()->LockFile(path, lock);
}

}  // namespace test
