/*
 * Gives LevelDB its environment on top of the platform's file layer: each open makes a platform
 * file, wraps it in the class that suits its use and turns the error code into a Status. Two
 * outcomes, a lock held elsewhere and a size asked of nothing, are recognised later by the text of
 * that Status, so the wording is part of the contract. Exists and Listed decide from a folder
 * listing and ask for a size only when case is in doubt. One shared instance owns the pool that
 * runs background work.
 */
#include "syncer/leveldb_env/env.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/private_file.h"
#include "syncer/leveldb_env/logger.h"
#include "syncer/leveldb_env/manifest_file.h"
#include "syncer/leveldb_env/map_file.h"
#include "syncer/leveldb_env/readable_files.h"
#include "syncer/leveldb_env/status.h"

namespace leveldb::Win32 {
namespace {

using platform::File;

// Every file of a store is its own, in the store's folder: a link there is never followed.
constexpr File::Entry OWN_FILE_ = File::Entry::OWN_FILE;

// The open file is the lock.
class Win32FileLock final : public FileLock {
 public:
  explicit Win32FileLock(File file) : file_(std::move(file)) {}

 private:
  // Held only for its lifetime: destroying the lock object closes the file, which is how
  // UnlockFile releases it.
  File file_;
};

// What a lock that another holder has says, alone.
constexpr char LOCKED_ELSEWHERE_[] = "Could not lock file.";
// What a size that could not be read says, and what it says where nothing is at the path.
constexpr char NO_SIZE_[] = "Could not get the file size.";
constexpr char NO_SIZE_OF_NOTHING_[] = "Could not get the file size: nothing is there.";

bool IsManifest(const std::string& path) {
  // Only the last part of the path is tested, "MANIFEST-000005" for "db/MANIFEST-000005". Without
  // a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is tested.
  return std::string_view(path).substr(path.rfind('/') + 1).starts_with("MANIFEST");
}

// Whether two names are one to a drive that folds the case of ASCII letters.
bool SameButForCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Whether `status` is an IOError whose text, after its subject, is `text`.
bool Says(const Status& status, std::string_view text) {
  const std::string whole = status.ToString();
  const std::string_view said = whole;
  // The text must follow ": ", the separator that IOError puts after its subject, so "IO error:
  // db/LOCK: Could not lock file." matches. The ends_with test has to come first: it ensures that
  // the subtraction of sizes can't wrap below zero.
  return status.IsIOError() && said.ends_with(text) &&
         said.substr(0, said.size() - text.size()).ends_with(": ");
}

}  // namespace

bool MayBeUnclosed(std::uint64_t size) { return Win32MapFile::MayBeUnclosed(size); }

Status LockedElsewhere(const std::string& path) { return Status::IOError(path, LOCKED_ELSEWHERE_); }

bool IsLockedElsewhere(const Status& status) { return Says(status, LOCKED_ELSEWHERE_); }

bool FoundNothing(const Status& status) { return Says(status, NO_SIZE_OF_NOTHING_); }

Status Exists(Env& env, const std::string& path, bool* there) {
  *there = false;
  const std::size_t slash = path.rfind('/');
  // "db/CURRENT" lists "db", a bare "CURRENT" lists ".", and "/CURRENT" leaves an empty folder,
  // which the next line makes "/". If the listing fails, its error is returned, so that a failed
  // look isn't taken for a missing file.
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (folder.empty()) folder = "/";
  std::vector<std::string> names;
  const Status status = env.GetChildren(folder, &names);
  if (!status.ok()) return status;
  return Listed(env, folder, names, std::string_view(path).substr(slash + 1), there);
}

Status Listed(Env& env, const std::string& folder, const std::vector<std::string>& names,
              std::string_view name, bool* there) {
  *there = std::find(names.begin(), names.end(), name) != names.end();
  if (*there || std::none_of(names.begin(), names.end(), [&](const std::string& listed) {
        return SameButForCase(listed, name);
      })) {
    return Status::OK();
  }
  // The listing has the name only in another case, and whether that is the same file depends on
  // the drive. With "current" listed and "CURRENT" asked for, a drive that folds case gives a
  // size, so it is there; otherwise nothing is found, which is an answer and not an error.
  std::uint64_t size = 0;
  const Status look = env.GetFileSize(folder + "/" + std::string(name), &size);
  *there = look.ok();
  return FoundNothing(look) ? Status::OK() : look;
}

Status RemoveIfThere(Env& env, const std::string& path) {
  bool there = false;
  const Status status = Exists(env, path, &there);
  return status.ok() && there ? env.RemoveFile(path) : status;
}

Win32Env& Win32Env::instance() {
  // Never deleted, so work still running in the pool at exit doesn't lose its environment to
  // static destruction.
  static Win32Env* const sInstance = new Win32Env;
  return *sInstance;
}

Status Win32Env::NewSequentialFile(const std::string& path, SequentialFile** result) {
  File file;
  const std::error_code error = file.Open(path, File::Mode::READ, OWN_FILE_);
  *result = error ? nullptr : new Win32SequentialFile(path, std::move(file));
  return ToStatus(error, path);
}

Status Win32Env::NewRandomAccessFile(const std::string& path, RandomAccessFile** result) {
  File file;
  const std::error_code error = file.Open(path, File::Mode::READ, OWN_FILE_);
  *result = error ? nullptr : new Win32RandomAccessFile(path, std::move(file));
  return ToStatus(error, path, "Could not create random access file.");
}

Status Win32Env::NewWritableFile(const std::string& path, WritableFile** result) {
  File file;
  const std::error_code error = file.Open(path, File::Mode::REPLACE, OWN_FILE_);
  if (error) {
    *result = nullptr;
  } else if (IsManifest(path)) {
    *result = new ManifestFile(path, std::move(file));
  } else {
    *result = new Win32MapFile(std::move(file));
  }
  return ToStatus(error, path);
}

Status Win32Env::NewLogger(const std::string& path, Logger** result) {
  File file;
  const std::error_code error = file.Open(path, File::Mode::REPLACE, OWN_FILE_);
  *result = error ? nullptr : new Win32Logger(std::move(file));
  return ToStatus(error, path, "could not create a logger.");
}

bool Win32Env::FileExists(const std::string& path) { return platform::Exists(path); }

Status Win32Env::GetChildren(const std::string& path, std::vector<std::string>* result) {
  std::vector<std::string> names;
  const std::error_code error = platform::ListFolder(path, &names);
  for (std::string& name : names) {
    if (name != "." && name != "..") result->push_back(std::move(name));
  }
  return ToStatus(error, path, "Could not get children.");
}

Status Win32Env::GetFileSize(const std::string& path, std::uint64_t* size) {
  platform::FileInfo info;
  const std::error_code error = platform::GetFileInfo(path, &info);
  *size = info.size;
  // FoundNothing looks for the first of these texts, and Listed relies on it to tell an absent
  // file from a failed look.
  return ToStatus(error, path,
                  error == std::errc::no_such_file_or_directory ? NO_SIZE_OF_NOTHING_ : NO_SIZE_);
}

Status Win32Env::RemoveFile(const std::string& path) {
  return ToStatus(platform::RemoveFile(path), path, "Could not delete file.");
}

Status Win32Env::CreateDir(const std::string& path) {
  return ToStatus(platform::MakePrivateFolders(path), path, "Could not create directory.");
}

Status Win32Env::RemoveDir(const std::string& path) {
  return ToStatus(platform::RemoveFolder(path), path, "Could not delete directory.");
}

Status Win32Env::RenameFile(const std::string& from, const std::string& to) {
  return ToStatus(platform::Rename(from, to), from, "Could not rename file.");
}

Status Win32Env::LockFile(const std::string& path, FileLock** lock) {
  *lock = nullptr;
  File file;
  if (const std::error_code error = file.Open(path, File::Mode::UPDATE, OWN_FILE_)) {
    return ToStatus(error, path);
  }
  const std::error_code error = file.TryLock();
  if (!error) {
    *lock = new Win32FileLock(std::move(file));
    return Status::OK();
  }
  // Only this error means that another holder has the lock. Other failures end in the system's
  // message instead, so IsLockedElsewhere doesn't take them for a held lock.
  if (error == std::errc::resource_unavailable_try_again) return LockedElsewhere(path);
  return Status::IOError(path + ": Could not lock file", error.message());
}

Status Win32Env::UnlockFile(FileLock* lock) {
  delete lock;
  return Status::OK();
}

void Win32Env::Schedule(void (*function)(void*), void* argument) {
  // Only the pointer is captured, so whatever the argument points to must live until the function
  // has run.
  pool_.Run([function, argument] { function(argument); });
}

// The pool gives every item that is running a thread of its own.
void Win32Env::StartThread(void (*function)(void*), void* argument) {
  Schedule(function, argument);
}

Status Win32Env::GetTestDirectory(std::string* path) {
  *path = platform::TemporaryFolder() + "/leveldb/test/";
  return Status::OK();
}

std::uint64_t Win32Env::NowMicros() {
  const auto uptime = std::chrono::steady_clock::now().time_since_epoch();
  // Counts from the steady clock's own start, so it serves for intervals and not for dates. Whole
  // milliseconds are kept, rounded down: 1234567 becomes 1234000.
  return std::chrono::microseconds(std::chrono::floor<std::chrono::milliseconds>(uptime)).count();
}

void Win32Env::SleepForMicroseconds(int microseconds) {
  // Rounds up, so the sleep is never shorter than asked: 1 microsecond becomes 1 millisecond, and
  // 1500 become 2.
  std::this_thread::sleep_for(
      std::chrono::ceil<std::chrono::milliseconds>(std::chrono::microseconds(microseconds)));
}

}  // namespace leveldb::Win32
