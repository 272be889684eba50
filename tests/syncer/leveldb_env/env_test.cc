#include "syncer/leveldb_env/env.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leveldb/db.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "tests/support/files.h"
#include "tests/support/lower_case_listing.h"
#include "tests/support/refused_calls.h"
#include "tests/support/roles.h"

namespace leveldb::Win32 {
namespace {

// The library's own leveldb::Log is not exported.
void LogLine(Logger* logger, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  logger->Logv(format, arguments);
  va_end(arguments);
}

class EnvTest : public testing::Test {
 protected:
  std::unique_ptr<WritableFile> Create(const std::string& path) {
    WritableFile* file = nullptr;
    EXPECT_TRUE(env_.NewWritableFile(path, &file).ok());
    return std::unique_ptr<WritableFile>(file);
  }

  Env& env_ = Win32Env::instance();
  const test::TempFolder folder_;
  const std::string path_ = folder_ / "file";
};

TEST_F(EnvTest, WritableFileGrowsByRegionsAndEndsWithItsData) {
  const auto file = Create(path_);
  std::string expected;
  for (const auto& [bytes, kib_on_disk] : {std::pair{10, 64},
                                           {65'526, 64},
                                           {1, 64 + 128},
                                           {3'000'000, 64 + 128 + 256 + 512 + 2 * 1024}}) {
    std::string data(bytes, '\0');
    for (int i = 0; i < bytes; ++i) data[i] = static_cast<char>(i % 251 + 1);
    ASSERT_TRUE(file->Append(data).ok());
    ASSERT_TRUE(file->Sync().ok());
    EXPECT_EQ(std::filesystem::file_size(path_), kib_on_disk * 1024);
    expected += data;
  }
  EXPECT_TRUE(file->Close().ok());
  EXPECT_TRUE(test::ReadFile(path_) == expected);
}

TEST_F(EnvTest, WritableFileNeverShowsAnOldTail) {
  test::WriteFile(path_, "old records");
  auto file = Create(path_);
  ASSERT_TRUE(file->Append("new").ok());
  EXPECT_EQ(test::ReadFile(path_).find("records"), std::string::npos);
  file.reset();
  EXPECT_EQ(test::ReadFile(path_), "new");
}

TEST_F(EnvTest, FullDiskIsAnErrorThatLasts) {
  for (const char* name : {"000003.log", "MANIFEST-000002"}) {
    const auto file = Create(folder_ / name);
    {
      const test::FileSizeLimit limit(100'000);
      EXPECT_TRUE(file->Append(std::string(200'000, 'x')).IsIOError()) << name;
    }
    EXPECT_TRUE(file->Append("more").IsIOError()) << name;
    EXPECT_TRUE(file->Flush().IsIOError()) << name;
    EXPECT_TRUE(file->Sync().IsIOError()) << name;
  }
}

TEST_F(EnvTest, ReadsStopAtTheEndOfTheFile) {
  test::WriteFile(path_, "0123456789");
  char scratch[20];
  Slice read;

  SequentialFile* sequential;
  ASSERT_TRUE(env_.NewSequentialFile(path_, &sequential).ok());
  EXPECT_TRUE(sequential->Read(2, &read, scratch).ok() && read == "01");
  EXPECT_TRUE(sequential->Skip(5).ok());
  EXPECT_TRUE(sequential->Read(20, &read, scratch).ok() && read == "789");
  EXPECT_TRUE(sequential->Read(20, &read, scratch).ok() && read.empty());
  delete sequential;

  RandomAccessFile* random;
  ASSERT_TRUE(env_.NewRandomAccessFile(path_, &random).ok());
  EXPECT_TRUE(random->Read(8, 20, &read, scratch).ok() && read == "89");
  delete random;
}

TEST_F(EnvTest, FoldersAreCreatedWholeAndRenameReplaces) {
  const std::string folder = folder_ / "a/b";
  ASSERT_TRUE(env_.CreateDir(folder).ok());
  EXPECT_TRUE(env_.CreateDir(folder + "/").ok());
  test::WriteFile(folder + "/CURRENT", "old");
  test::WriteFile(folder + "/temp", "new");
  EXPECT_TRUE(env_.RenameFile(folder + "/temp", folder + "/CURRENT").ok());
  EXPECT_EQ(test::ReadFile(folder + "/CURRENT"), "new");

  std::vector<std::string> children = {"kept"};
  EXPECT_TRUE(env_.GetChildren(folder, &children).ok());
  EXPECT_THAT(children, testing::ElementsAre("kept", "CURRENT"));
}

TEST_F(EnvTest, StoreIsItsOwnersAloneWhateverTheUmask) {
  const std::string store = folder_ / "data/user.2.0";
  {
    const test::NoUmask no_umask;
    Options options;
    options.env = &env_;
    options.create_if_missing = true;
    // The second open keeps the first one's LOG as LOG.old, and the repair archives a manifest and
    // a log in lost/.
    for (int open = 0; open < 2; ++open) {
      DB* db = nullptr;
      ASSERT_TRUE(DB::Open(options, store, &db).ok());
      ASSERT_TRUE(db->Put({}, "key", "chat text").ok());
      db->CompactRange(nullptr, nullptr);
      delete db;
    }
    ASSERT_TRUE(RepairDB(store, options).ok());
  }

  // Numbered names stand for all of their kind: LevelDB numbers its files with six digits.
  const auto kind_of = [](std::string name) {
    constexpr std::size_t DIGITS = 6;
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t at = 0; at + DIGITS <= name.size(); ++at) {
      const std::string_view run = std::string_view(name).substr(at, DIGITS);
      if (std::all_of(run.begin(), run.end(), is_digit)) name.replace(at, DIGITS, "#");
    }
    return name;
  };
  std::set<std::pair<std::string, std::string>> kinds;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
    const std::string path = entry.path().string();
    kinds.emplace(kind_of(path.substr(folder_.path().size() + 1)), test::Permissions(path));
  }
  const std::set<std::pair<std::string, std::string>> expected = {
      {"data", "0700"},
      {"data/user.2.0", "0700"},
      {"data/user.2.0/CURRENT", "0600"},
      {"data/user.2.0/LOCK", "0600"},
      {"data/user.2.0/LOG", "0600"},
      {"data/user.2.0/LOG.old", "0600"},
      {"data/user.2.0/MANIFEST-#", "0600"},
      {"data/user.2.0/#.ldb", "0600"},
      {"data/user.2.0/lost", "0700"},
      {"data/user.2.0/lost/MANIFEST-#", "0600"},
      {"data/user.2.0/lost/#.log", "0600"},
  };
  EXPECT_EQ(kinds, expected);
}

TEST_F(EnvTest, FailuresNameThePath) {
  test::WriteFile(path_, "");
  const std::string path = path_ + "/below a file";
  SequentialFile* sequential;
  RandomAccessFile* random;
  WritableFile* writable;
  Logger* logger;
  FileLock* lock;
  std::vector<std::string> children;
  std::uint64_t size;
  const std::pair<Status, const char*> cases[] = {
      {env_.NewSequentialFile(path, &sequential), "Not a directory"},
      {env_.NewRandomAccessFile(path, &random), "Could not create random access file."},
      {env_.NewWritableFile(path, &writable), "Not a directory"},
      {env_.NewLogger(path, &logger), "could not create a logger."},
      // Only a lock that another holder has is "Could not lock file.".
      {env_.LockFile(path, &lock), "Not a directory"},
      {env_.GetChildren(path, &children), "Could not get children."},
      {env_.GetFileSize(path, &size), "Could not get the file size."},
      {env_.RemoveFile(path), "Could not delete file."},
      {env_.CreateDir(path), "Could not create directory."},
      {env_.RemoveDir(path), "Could not delete directory."},
      {env_.RenameFile(path, path_), "Could not rename file."},
  };
  for (const auto& [status, text] : cases) {
    EXPECT_EQ(status.ToString(), "IO error: " + path + ": " + text);
  }
  EXPECT_FALSE(sequential || random || writable || logger || lock);
}

// A drive that folds case may list a name in another case and find it by either: such a name is
// there when a look by its own name finds it, absent when that look finds nothing (a drive that
// keeps case, where the name listed is another file's), and a look that fails fails.
TEST_F(EnvTest, NameListedInAnotherCaseIsThereWhereTheDriveFindsIt) {
  // Its look by name fails, as a failing disk's does.
  struct FailingLooks : test::LowerCaseListing {
    using LowerCaseListing::LowerCaseListing;
    Status GetFileSize(const std::string& path, std::uint64_t*) override {
      return Status::IOError(path, "Input/output error");
    }
  };
  const struct {
    const char* file;  // What the folder holds.
    const char* sought;
    bool failing_look;
    bool fails, there;
  } rows[] = {
      {"CURRENT", "CURRENT", false, false, true},  // Listed as "current".
      {"current", "CURRENT", false, false, false},
      {"CURRENT", "CURRENT", true, true, false},
      {"LOG.old", "LOG.old", true, false, true},  // Listed as it is, and not looked up.
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.file) + (row.failing_look ? ", its look failing" : ""));
    const test::TempFolder folder;
    test::WriteFile(folder / row.file, "");
    test::LowerCaseListing listing(&env_);
    FailingLooks failing(&env_);
    Env& layer = row.failing_look ? static_cast<Env&>(failing) : listing;
    bool there = !row.there;
    const Status status = Exists(layer, folder / row.sought, &there);
    EXPECT_EQ(status.ok(), !row.fails) << status.ToString();
    EXPECT_EQ(there, row.there);
  }
}

constexpr char TAKE_LOCK_[] = "take-lock";
constexpr char LOCK_VARIABLE_[] = "TUVO_LOCK";
constexpr char LOCK_REFUSAL_VARIABLE_[] = "TUVO_LOCK_REFUSAL";

// Takes the lock of the file that LOCK_VARIABLE_ names, where the kernel refuses to lock with the
// errno that LOCK_REFUSAL_VARIABLE_ gives, if not 0; prints whether another holder has it, and the
// status.
void TakeLock() {
  if (const int refusal = std::atoi(std::getenv(LOCK_REFUSAL_VARIABLE_))) {
    test::RefuseSystemCalls({{SYS_fcntl, refusal, F_OFD_SETLK}});
  }
  FileLock* lock = nullptr;
  const Status status = Win32Env::instance().LockFile(std::getenv(LOCK_VARIABLE_), &lock);
  EXPECT_EQ(lock != nullptr, status.ok());
  std::printf("%d %s\n", IsLockedElsewhere(status), status.ToString().c_str());
  if (lock) {
    EXPECT_TRUE(Win32Env::instance().UnlockFile(lock).ok());
  }
}
const test::Role TAKE_LOCK_ROLE_(TAKE_LOCK_, &TakeLock);

// Only a lock that another holder has, in this process or in another, is told as one; a lock that
// the drive cannot take, as one that keeps no locks or fails, says why.
TEST_F(EnvTest, LockThatAnotherHoldsIsToldFromOneThatCannotBeTaken) {
  const std::string path = folder_ / "LOCK";
  FileLock* held = nullptr;
  ASSERT_TRUE(env_.LockFile(path, &held).ok());
  FileLock* second = nullptr;
  const Status again = env_.LockFile(path, &second);
  EXPECT_EQ(again.ToString(), "IO error: " + path + ": Could not lock file.");
  EXPECT_TRUE(IsLockedElsewhere(again));
  EXPECT_EQ(second, nullptr);

  const struct {
    bool held;
    int refusal;
    std::string says;
  } rows[] = {
      {true, 0, "1 IO error: " + path + ": Could not lock file."},
      {false, 0, "0 OK"},
      // The other answer that the system may give for a lock that another holds.
      {false, EACCES, "1 IO error: " + path + ": Could not lock file."},
      {false, ENOLCK, "0 IO error: " + path + ": Could not lock file: No locks available"},
      {false, EIO, "0 IO error: " + path + ": Could not lock file: Input/output error"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.says);
    if (!row.held && held) {
      ASSERT_TRUE(env_.UnlockFile(std::exchange(held, nullptr)).ok());
    }
    const std::string log = folder_ / "role.log";
    const pid_t role =
        test::StartRole(TAKE_LOCK_,
                        {std::string(LOCK_VARIABLE_) + "=" + path,
                         LOCK_REFUSAL_VARIABLE_ + ("=" + std::to_string(row.refusal))},
                        log);
    int status = -1;
    ASSERT_EQ(::waitpid(role, &status, 0), role);
    ASSERT_EQ(status, 0) << test::ReadFile(log);
    EXPECT_EQ(test::ReadFile(log), row.says + "\n");
  }
}

TEST_F(EnvTest, LoggerEndsEachLineAndCutsVeryLongOnes) {
  Logger* logger;
  ASSERT_TRUE(env_.NewLogger(path_, &logger).ok());
  LogLine(logger, "%s %d", "short", 1);
  LogLine(logger, "%s\n", std::string(600, 'm').c_str());
  LogLine(logger, "%s", std::string(40'000, 'x').c_str());
  delete logger;

  const std::string log = test::ReadFile(path_);
  const std::string header = "[0-9]{4}/[0-9]{2}/[0-9]{2}-[0-9:]{8}\\.000[0-9]{3} [0-9a-f]+ ";
  EXPECT_THAT(log,
              testing::MatchesRegex(header + "short 1\n" + header + "m{600}\n" + header + "x+\n"));
  EXPECT_EQ(log.size() - (log.find("m\n") + 2), 30'000);
}

}  // namespace
}  // namespace leveldb::Win32
