#include "syncer/core/database/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leveldb/db.h>
#include <leveldb/env.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/database/store_folder.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/descriptor.h"
#include "syncer/core/db/log_format.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/storage/storage.h"
#include "syncer/leveldb_env/env.h"
#include "tests/support/consistency.h"
#include "tests/support/faulty_env.h"
#include "tests/support/files.h"
#include "tests/support/fuse_stand_in.h"
#include "tests/support/log_capture.h"
#include "tests/support/lower_case_listing.h"

namespace syncer {
namespace {

using testing::Contains;

constexpr char USER_ID[] = "abcAE000001";
constexpr char API_URL[] = "https://api.tuvo.invalid";

TEST(DatabasePathTest, StoreIsNamedByUserAndService) {
  const struct {
    const char* url;
    const char* path;
  } cases[] = {
      {"https://api.tuvo.invalid", "/data/u1.2.0"},
      {"http://localhost:8080", "/data/u1.local.2.0"},
      {"https://x.localhost.example", "/data/u1.local.2.0"},
      {"http://10.0.0.7:8443/", "/data/u1.local.2.0"},
      {"https://10.0.0.7", "/data/u1.local.2.0"},
      {"http://10.0.0.7:8443/api", "/data/u1.2.0"},  // A path: not a bare address.
      {"http://LOCALHOST", "/data/u1.2.0"},          // The test is case-sensitive.
      {"", "/data/u1.2.0"},                          // The QA host is empty, and names nothing.
  };
  for (const auto& c : cases) EXPECT_EQ(Database::StorePath("u1", "/data", c.url), c.path) << c.url;
}

class DatabaseTest : public testing::Test {
 protected:
  bool Open(Database* database, bool create_if_missing = true) {
    open_status_ = repair_status_ = leveldb::Status::NotSupported("untouched");
    return database->Open(USER_ID, folder_.path(), API_URL, false, create_if_missing, &open_status_,
                          &repair_status_);
  }

  std::string path() const { return Database::StorePath(USER_ID, folder_.path(), API_URL); }

  static bool WriteUser(Database& database, const std::string& name) {
    User user;
    user.set_id(USER_ID);
    user.set_first_name(name);
    Changes changes(Changes::LOCAL);
    return database.storage()->Write(user, &changes);
  }

  static std::string UserName(Database& database) {
    const std::optional<User> user = database.storage()->Load<User>(USER_ID);
    return user ? user->first_name() : "";
  }

  const test::TempFolder folder_;
  leveldb::Status open_status_, repair_status_;
};

TEST_F(DatabaseTest, OpensAndBuildsEverythingOverTheStore) {
  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_TRUE(open_status_.ok());
  EXPECT_TRUE(repair_status_.IsNotSupportedError());  // No repair was tried.
  EXPECT_EQ(database.path(), path());
  EXPECT_NE(database.preferences(), nullptr);
  EXPECT_NE(database.presence(), nullptr);
  EXPECT_NE(database.checksum(), nullptr);
  EXPECT_NE(database.index(), nullptr);
  ASSERT_TRUE(WriteUser(database, "Ada"));
  EXPECT_EQ(UserName(database), "Ada");
}

// Only damage calls for a repair: a store that is not there is none.
TEST_F(DatabaseTest, MissingStoreIsNeitherMadeNorRepaired) {
  test::LogCapture log;
  Database database;
  EXPECT_FALSE(Open(&database, /*create_if_missing=*/false));
  EXPECT_TRUE(open_status_.IsInvalidArgument()) << open_status_.ToString();
  EXPECT_TRUE(repair_status_.IsNotSupportedError());  // No repair was tried.
  EXPECT_THAT(log.Errors(),
              Contains("SYNCER Not repairing DB at " + database.path() + ": it is not damaged"));
}

// A file layer that stands for a disk that fills up as a repair writes its tables and descriptor.
struct FillingDisk : leveldb::EnvWrapper {
  using EnvWrapper::EnvWrapper;
  leveldb::Status NewWritableFile(const std::string& path, leveldb::WritableFile** file) override {
    if (path.ends_with(".ldb") || path.ends_with(".dbtmp")) {
      *file = nullptr;
      return leveldb::Status::IOError(path, "No space left on device");
    }
    return target()->NewWritableFile(path, file);
  }
};

TEST_F(DatabaseTest, RepairThatFailsIsReported) {
  {
    Database database;
    ASSERT_TRUE(Open(&database));
  }
  test::WriteFile(path() + "/CURRENT", "damaged");
  test::LogCapture log;
  FillingDisk disk(&leveldb::Win32::Win32Env::instance());
  Database database;
  database.SetFileLayer(&disk);
  EXPECT_FALSE(Open(&database));
  EXPECT_TRUE(open_status_.IsCorruption()) << open_status_.ToString();
  EXPECT_FALSE(repair_status_.ok());
  EXPECT_THAT(log.Errors(), Contains("SYNCER Unable to repair DB at " + database.path()));
}

// What the store held stays, and the repair is not asked for again.
TEST_F(DatabaseTest, DamagedStoreIsRepairedAndOpens) {
  const struct {
    const char* damage;
    const char* file;
    const char* contents;
  } cases[] = {
      {"CURRENT garbled", "CURRENT", "damaged"},
      {"damage met while it was open", "REPAIR", "Corruption: bad block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const test::TempFolder folder;
    const std::string store = Database::StorePath(USER_ID, folder.path(), API_URL);
    {
      Database database;
      ASSERT_TRUE(database.Open(USER_ID, folder.path(), API_URL, false, true, nullptr, nullptr));
      ASSERT_TRUE(WriteUser(database, "Ada"));
    }
    test::WriteFile(store + "/" + c.file, c.contents);
    test::LogCapture log;
    {
      Database database;
      ASSERT_TRUE(database.Open(USER_ID, folder.path(), API_URL, false, true, &open_status_,
                                &repair_status_));
      EXPECT_TRUE(open_status_.IsCorruption()) << open_status_.ToString();
      EXPECT_TRUE(repair_status_.ok());
      EXPECT_THAT(log.Lines(LogLevel::INFO), Contains("SYNCER Repaired DB at " + store));
      EXPECT_EQ(UserName(database), "Ada");
    }
    Database database;
    ASSERT_TRUE(database.Open(USER_ID, folder.path(), API_URL, false, true, &open_status_,
                              &repair_status_));
    EXPECT_TRUE(open_status_.ok()) << open_status_.ToString();
    EXPECT_EQ(UserName(database), "Ada");
  }
}

// A repair would move the holder's log aside, and with it every write that it makes later.
TEST_F(DatabaseTest, StoreInUseIsNotRepaired) {
  auto holder = std::make_unique<Database>();
  ASSERT_TRUE(Open(holder.get()));
  Database second;
  EXPECT_FALSE(Open(&second));
  EXPECT_FALSE(open_status_.ok());
  EXPECT_TRUE(repair_status_.IsNotSupportedError());

  ASSERT_TRUE(WriteUser(*holder, "Grace"));
  holder = std::make_unique<Database>();
  ASSERT_TRUE(Open(holder.get()));
  EXPECT_EQ(UserName(*holder), "Grace");
}

using DatabaseDeathTest = DatabaseTest;

// Hands out the log that the store writes, which a test may write to behind the store's back.
struct LogSpy : leveldb::EnvWrapper {
  using EnvWrapper::EnvWrapper;
  leveldb::Status NewWritableFile(const std::string& path, leveldb::WritableFile** file) override {
    const leveldb::Status status = target()->NewWritableFile(path, file);
    if (path.ends_with(".log")) log = *file;
    return status;
  }
  leveldb::WritableFile* log = nullptr;
};

// The store's files whose names end with `suffix`.
std::vector<std::filesystem::path> FilesOf(const std::string& store, const std::string& suffix) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(store)) {
    if (entry.path().string().ends_with(suffix)) found.push_back(entry.path());
  }
  return found;
}

// Changes the first byte of `text` in each table of the store that holds it, as a disk that
// damages a block would; how many tables it changed.
int DamageInTables(const std::string& store, std::string_view text) {
  int damaged = 0;
  for (const std::filesystem::path& table : FilesOf(store, ".ldb")) {
    std::string bytes = test::ReadFile(table);
    const std::size_t at = bytes.find(text);
    if (at == std::string::npos) continue;
    bytes[at] = bytes[at] == 'a' ? 'b' : 'a';
    test::WriteFile(table.string(), bytes);
    ++damaged;
  }
  return damaged;
}

// The bytes of a log of `records`, as the store's writer lays them out.
std::string LogOf(const std::vector<std::string>& records) {
  struct InMemory : leveldb::WritableFile {
    explicit InMemory(std::string& bytes) : bytes(bytes) {}
    leveldb::Status Append(const leveldb::Slice& data) override {
      bytes.append(data.data(), data.size());
      return leveldb::Status::OK();
    }
    leveldb::Status Close() override { return leveldb::Status::OK(); }
    leveldb::Status Flush() override { return leveldb::Status::OK(); }
    leveldb::Status Sync() override { return leveldb::Status::OK(); }
    std::string& bytes;
  };
  std::string bytes;
  db::LogWriter writer(new InMemory(bytes));
  for (const std::string& record : records) EXPECT_TRUE(writer.Add(record).ok());
  return bytes;
}

// The first half of a log record that puts `value` under `key`, with a sequence number above any
// that a test reaches: what a crash leaves of a write in a log that it never closed.
std::string TornWrite(const std::string& key, const std::string& value) {
  std::string batch(8, '\0');
  batch[1] = 1;                           // Sequence 256, little-endian.
  batch += std::string("\1\0\0\0\1", 5);  // One put.
  for (const std::string* part : {&key, &value}) {
    std::size_t size = part->size();
    for (; size >= 0x80; size >>= 7) batch += static_cast<char>(size | 0x80);
    batch += static_cast<char>(size);
    batch += *part;
  }
  const std::string record = LogOf({batch});
  return record.substr(0, record.size() / 2);
}

// Gives a closed log the size that it had while it was open: the writer lays room ahead of the
// log's end, zeros that it cuts off as it closes the log.
void LeaveOpen(const std::filesystem::path& log) {
  std::string bytes = test::ReadFile(log);
  constexpr std::size_t PAGE = 4096;
  do bytes.resize(bytes.size() / PAGE * PAGE + PAGE, '\0');
  while (!leveldb::Win32::MayBeUnclosed(bytes.size()));
  test::WriteFile(log.string(), bytes);
}

// A repair that cannot finish leaves the store's edits where the next one finds them: LevelDB's
// repair moves a log into lost/ before it knows that it can finish. The store to repair has lost
// its CURRENT, and holds an edit in a log that a dying process left.
class UnfinishedRepairTest : public DatabaseTest {
 protected:
  // A disk that fills up as the repair writes, and a process that dies as the repair then sets the
  // log aside; `mark_fails` refuses the repair mark too.
  struct DyingRepair : FillingDisk {
    DyingRepair(leveldb::Env* target, bool mark_fails)
        : FillingDisk(target), mark_fails(mark_fails) {}
    leveldb::Status NewWritableFile(const std::string& path,
                                    leveldb::WritableFile** file) override {
      if (mark_fails && path.find("/REPAIR") != std::string::npos) {
        *file = nullptr;
        return leveldb::Status::IOError(path, "No space left on device");
      }
      return FillingDisk::NewWritableFile(path, file);
    }
    leveldb::Status RenameFile(const std::string& from, const std::string& to) override {
      const leveldb::Status status = target()->RenameFile(from, to);
      if (to.find("/lost/") != std::string::npos) std::raise(SIGKILL);
      return status;
    }
    const bool mark_fails;
  };

  void ExpectTheEditToOutliveARepairThat(bool mark_fails) {
    const auto write_and_die = [&] {
      Database database;
      ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
      std::raise(SIGKILL);
    };
    ASSERT_EXIT(write_and_die(), testing::KilledBySignal(SIGKILL), "");
    std::filesystem::remove(path() + "/CURRENT");
    const auto start = [&] {
      DyingRepair disk(&leveldb::Win32::Win32Env::instance(), mark_fails);
      Database database;
      database.SetFileLayer(&disk);
      Open(&database);
      std::_Exit(0);
    };
    EXPECT_EXIT(
        start(), [](int) { return true; }, "");

    Database database;
    ASSERT_TRUE(Open(&database));
    EXPECT_EQ(UserName(database), "Ada");
  }
};

TEST_F(UnfinishedRepairTest, RepairThatDiesIsTakenUpWithAllThatItFound) {
  ExpectTheEditToOutliveARepairThat(/*mark_fails=*/false);
}

TEST_F(UnfinishedRepairTest, NoRepairStartsWithoutItsMark) {
  ExpectTheEditToOutliveARepairThat(/*mark_fails=*/true);
}

// The log's writer lays zeros ahead of its data, so that a death inside a write leaves a torn
// record followed by zeros: no damage, but the end of a write that never returned.
TEST_F(DatabaseDeathTest, StoreOpensAsItIsAfterADeathInsideALogRecord) {
  // The header of a record for 100 bytes, and 3 of them.
  const std::string torn_record("\1\2\3\4\x64\0\1abc", 10);
  const auto tear_and_die = [&] {
    LogSpy spy(&leveldb::Win32::Win32Env::instance());
    Database database;
    database.SetFileLayer(&spy);
    ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
    ASSERT_TRUE(spy.log->Append(torn_record).ok());
    std::raise(SIGKILL);
  };
  ASSERT_EXIT(tear_and_die(), testing::KilledBySignal(SIGKILL), "");

  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_TRUE(open_status_.ok()) << open_status_.ToString();
  EXPECT_TRUE(repair_status_.IsNotSupportedError());  // No repair was tried.
  EXPECT_EQ(UserName(database), "Ada");
}

// A process that dies inside a write that spans two blocks of the log leaves its first fragment,
// then zeros; one that then dies inside its open, once it has made its new log, leaves that log
// empty beside the older. An open replays both, and the older may end torn without that being
// damage; damage before a record that reads stays damage.
TEST_F(DatabaseDeathTest, OlderLogThatACrashLeftOpenMayEndTorn) {
  const std::string marked = "a write before the long one";
  const auto write_and_die = [&] {
    Database database;
    ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
    ASSERT_TRUE(database.db()->Put({}, Preferences::PreferenceKey("marked"), marked).ok());
    const std::string long_value(40'000, 'x');
    ASSERT_TRUE(database.db()->Put({}, Preferences::PreferenceKey("long"), long_value).ok());
    std::raise(SIGKILL);
  };
  const struct {
    const char* older_log;
    bool damaged;
  } rows[] = {
      {"torn at its end", false},
      {"damaged before a record that reads", true},
  };
  ASSERT_EXIT(write_and_die(), testing::KilledBySignal(SIGKILL), "");
  const std::string died = folder_ / "died";
  std::filesystem::copy(path(), died);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.older_log);
    std::filesystem::remove_all(path());
    std::filesystem::copy(died, path());
    const std::vector<std::filesystem::path> logs = FilesOf(path(), ".log");
    ASSERT_EQ(logs.size(), 1u);
    std::string bytes = test::ReadFile(logs.front());
    constexpr std::size_t BLOCK = 32 * 1024;
    ASSERT_TRUE(leveldb::Win32::MayBeUnclosed(bytes.size()) && bytes.size() > BLOCK);
    // The long write's last fragment, which begins the second block, was never written.
    std::fill(bytes.begin() + BLOCK, bytes.end(), '\0');
    if (row.damaged) {
      const std::size_t at = bytes.find(marked);
      ASSERT_NE(at, std::string::npos);
      bytes[at] = static_cast<char>(~bytes[at]);
    }
    test::WriteFile(logs.front().string(), bytes);
    const std::uint64_t number = std::stoull(logs.front().stem().string());
    char newer[32];
    std::snprintf(newer, sizeof newer, "%06llu.log", static_cast<unsigned long long>(number + 1));
    test::WriteFile(path() + "/" + newer, "");

    test::LogCapture log;
    Database database;
    ASSERT_TRUE(Open(&database));
    EXPECT_EQ(open_status_.IsCorruption(), row.damaged) << open_status_.ToString();
    EXPECT_EQ(repair_status_.ok(), row.damaged) << repair_status_.ToString();
    EXPECT_EQ(database.TakeDamageReport(), row.damaged);
    EXPECT_EQ(UserName(database), "Ada");
    if (!row.damaged) {
      EXPECT_EQ(database.preferences()->GetPreference("marked"), marked);
      EXPECT_THAT(log.Lines(LogLevel::WARN), testing::IsEmpty());
    }
  }
}

// The lenient open that a log left open takes leaves no session unchecked: a compaction that meets
// a damaged block fails, rather than write what it read into a new table with a checksum of its
// own, where the damage would never be found again.
TEST_F(DatabaseDeathTest, SessionAfterACrashCompactsNoDamagedBlock) {
  // Letters and digits in no order that snappy could shorten: the block is stored as it is, and
  // only its checksum shows a changed byte.
  std::string unshrinkable(40'000, '\0');
  std::uint32_t state = 12345;
  for (char& c : unshrinkable) {
    state = state * 1103515245 + 12345;
    c = "abcdefghijklmnopqrstuvwxyz0123456789"[(state >> 16) % 36];
  }
  {
    Database database;
    ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
    ASSERT_TRUE(database.db()->Put({}, Preferences::PreferenceKey("long"), unshrinkable).ok());
  }
  ASSERT_EXIT(
      {
        Database database;
        if (!Open(&database) || !WriteUser(database, "Grace")) std::exit(1);
        std::raise(SIGKILL);
      },
      testing::KilledBySignal(SIGKILL), "");
  ASSERT_GE(DamageInTables(path(), unshrinkable.substr(20'000, 64)), 1);

  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_EQ(UserName(database), "Grace");
  const leveldb::Status compacted = database.db()->CompactWhole();
  EXPECT_TRUE(compacted.IsCorruption()) << compacted.ToString();
  EXPECT_TRUE(database.TakeDamageReport());
}

TEST_F(DatabaseTest, WipeRemovesWhatARepairLeftBeside) {
  for (const bool lost_is_a_link : {false, true}) {
    SCOPED_TRACE(lost_is_a_link ? "lost/ a link out of the store" : "lost/ a folder");
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      ASSERT_TRUE(WriteUser(database, "Ada"));
    }
    const test::TempFolder outside;
    test::WriteFile(outside / "000003.log", "someone else's data");
    if (lost_is_a_link) {
      std::filesystem::create_symlink(outside.path(), path() + "/lost");
    } else {
      test::WriteFile(path() + "/lost/000003.log", "the user's data");
    }
    test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
    EXPECT_TRUE(Database::WipeDatabase(USER_ID, folder_.path(), API_URL));
    EXPECT_FALSE(std::filesystem::exists(path()));
    EXPECT_TRUE(Database::WipeDatabase(path()));  // Nothing there: nothing to fail.
    EXPECT_EQ(test::ReadFile(outside / "000003.log"), "someone else's data");

    Database database;
    ASSERT_TRUE(Open(&database));
    EXPECT_EQ(UserName(database), "");
  }
}

// A folder where the store keeps a file would fail every start; an empty one is removed, and one
// that holds something is left as it is.
TEST_F(DatabaseTest, EmptyFolderInThePlaceOfAStoreFileIsRemoved) {
  const struct {
    const char* name;
    bool damaged;  // Whether the store has also lost CURRENT, and must be repaired.
    bool empty;
  } rows[] = {
      {"REPAIR", false, true},  {"REPAIR.tmp", true, true}, {"LOCK", false, true},
      {"CURRENT", false, true}, {"LOG", false, true},       {"000009.log", false, true},
      {"REPAIR", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.empty ? "" : ", not empty") +
                 (row.damaged ? ", CURRENT deleted" : ""));
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      ASSERT_TRUE(WriteUser(database, "Ada"));
    }
    const std::string entry = path() + "/" + row.name;
    std::filesystem::remove(entry);
    std::filesystem::create_directory(entry);
    if (!row.empty) test::WriteFile(entry + "/kept", "the user's");
    if (row.damaged) std::filesystem::remove(path() + "/CURRENT");

    test::LogCapture log;
    Database database;
    const bool opened = Open(&database);
    EXPECT_EQ(opened, row.empty);
    if (!row.empty) {
      EXPECT_EQ(test::ReadFile(entry + "/kept"), "the user's");
    }
    if (!opened) continue;
    EXPECT_EQ(UserName(database), "Ada");
    EXPECT_FALSE(std::filesystem::is_directory(entry));
    EXPECT_THAT(log.Lines(LogLevel::WARN),
                Contains("SYNCER Removed " + entry +
                         ": an empty folder stood where the store keeps a file of its own"));
  }
}

// A repair sets aside what it cannot use in lost/, and a file of that name would fail every start
// that repairs: it is moved out of the way, and kept.
TEST_F(DatabaseTest, FileInThePlaceOfLostIsMovedAsideAndKept) {
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(WriteUser(database, "Ada"));
  }
  test::WriteFile(path() + "/lost", "the user's notes");
  test::WriteFile(path() + "/lost.1", "more of them");
  std::filesystem::remove(path() + "/CURRENT");

  test::LogCapture log;
  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_TRUE(repair_status_.ok()) << repair_status_.ToString();
  EXPECT_EQ(UserName(database), "Ada");
  EXPECT_TRUE(std::filesystem::is_directory(path() + "/lost"));
  EXPECT_EQ(test::ReadFile(path() + "/lost.1"), "more of them");
  EXPECT_EQ(test::ReadFile(path() + "/lost.2"), "the user's notes");
  EXPECT_THAT(log.Lines(LogLevel::WARN),
              Contains("SYNCER Moved " + path() +
                       "/lost, a file where the store keeps a folder, to " + path() + "/lost.2"));
}

// The mark names every log and table that the folder held, however many: what a repair that died
// set aside comes back even when its names come past the first 64 KiB. A mark longer than is read
// is read to there, and logged.
TEST_F(DatabaseTest, RepairTakesBackAllThatALongMarkNames) {
  const struct {
    const char* mark;
    std::size_t after;  // Bytes of names after those that a repair set aside, which sort last.
    bool cut;
  } rows[] = {
      {"7,000 names", 0, false},
      {"a name repeated past 64 MiB", 64 * 1024 * 1024, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mark);
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      ASSERT_TRUE(WriteUser(database, "Ada"));
    }
    // As a repair that died leaves a store of 7,000 tables: the mark names them all, and then what
    // it moved into lost/.
    std::string mark = "Corruption: bad block\n";
    for (int table = 10000; table < 17000; ++table) mark += std::to_string(table) + ".ldb\n";
    std::filesystem::create_directory(path() + "/lost");
    for (const auto& entry : std::filesystem::directory_iterator(path())) {
      const std::string name = entry.path().filename();
      if (!name.ends_with(".ldb") && !name.ends_with(".log")) continue;
      std::filesystem::rename(entry.path(), path() + "/lost/" + name);
      mark += name + "\n";
    }
    ASSERT_GT(mark.size(), 64u * 1024);
    while (mark.size() < row.after) mark += "010000.ldb\n";
    test::WriteFile(path() + "/REPAIR", mark);

    test::LogCapture log;
    Database database;
    ASSERT_TRUE(Open(&database));
    EXPECT_TRUE(open_status_.IsCorruption()) << open_status_.ToString();
    EXPECT_EQ(UserName(database), "Ada");
    EXPECT_EQ(testing::Value(log.Lines(LogLevel::WARN),
                             Contains("SYNCER The repair mark of DB at " + path() +
                                      " is longer than 64 MiB: what follows is not read")),
              row.cut);
  }
}

// A mark's reason may be anything: what it gives the log is bounded, and escaped.
TEST_F(DatabaseTest, ReasonOfAMarkReachesTheLogBoundedAndEscaped) {
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(WriteUser(database, "Ada"));
  }
  test::WriteFile(path() + "/REPAIR",
                  "Corruption: \x1b[2J\xff\\" + std::string(10'000'000, 'r') + "\n");
  test::LogCapture log;
  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_EQ(UserName(database), "Ada");
  std::vector<std::string> lines;
  for (const LogLevel level : {LogLevel::INFO, LogLevel::WARN, LogLevel::ERROR}) {
    for (std::string& line : log.Lines(level)) lines.push_back(std::move(line));
  }
  for (const std::string& line : lines) EXPECT_LT(line.size(), 1000u) << line.substr(0, 100);
  EXPECT_THAT(lines, Contains(testing::HasSubstr("Corruption: \\x1b[2J\\xff\\rrr")));
}

// The repair's alarm quotes the damage after the store's path, which it keeps whole however long:
// in a folder 400 bytes deep, it still names the descriptor that a damaged CURRENT names, and what
// it cuts is the text of a file. The damage is CURRENT's, as a start finds it or as the mark of a
// repair that died halfway quotes it.
TEST_F(DatabaseTest, RepairAlarmNamesTheDescriptorWhateverThePathsLength) {
  std::string directory = folder_.path();
  while (directory.size() < 400) directory += "/" + std::string(50, 'd');
  std::filesystem::create_directories(directory);
  const std::string store = Database::StorePath(USER_ID, directory, API_URL);
  const std::string long_line = "MANIFEST-000009" + std::string(10'000, 'x');
  const struct {
    const char* damage;
    const char* current;  // Null: as it was.
    std::string mark;     // Empty: none.
    std::string named;
  } rows[] = {
      {"CURRENT names a descriptor that is not there", "MANIFEST-000009\n", "",
       store + "/MANIFEST-000009: "},
      {"CURRENT names it on a long line", nullptr, "", store + "/MANIFEST-000009xxx"},
      {"the mark of a repair that died", nullptr,
       "IO error: " + store + "/MANIFEST-000009: No such file or directory\n000005.ldb\n",
       store + "/MANIFEST-000009: No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.damage);
    std::filesystem::remove_all(store);
    {
      Database database;
      ASSERT_TRUE(database.Open(USER_ID, directory, API_URL, false, true, nullptr, nullptr));
      ASSERT_TRUE(WriteUser(database, "Ada"));
    }
    if (row.current) test::WriteFile(store + "/CURRENT", row.current);
    if (!row.current && row.mark.empty()) test::WriteFile(store + "/CURRENT", long_line + "\n");
    if (!row.mark.empty()) test::WriteFile(store + "/REPAIR", row.mark);
    const test::LogCapture log;
    Database database;
    ASSERT_TRUE(database.Open(USER_ID, directory, API_URL, false, true, nullptr, nullptr));
    EXPECT_EQ(UserName(database), "Ada");
    const std::string alarm =
        "SYNCER Data may have been lost in DB at " + store + ", repaired after: ";
    const std::vector<std::string> lines = log.Lines(LogLevel::WARN);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(alarm);
    });
    ASSERT_NE(line, lines.end());
    EXPECT_THAT(*line, testing::HasSubstr(row.named));
    EXPECT_LE(line->size(), alarm.size() + store.size() + 400);
  }
}

// A repair reads the log without its checksums, and may bring back a record that is no object.
TEST_F(DatabaseTest, RepairRemovesWhatDoesNotParseAndReportsTheLoss) {
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(WriteUser(database, "Ada"));
    ASSERT_TRUE(database.db()->Put({}, ObjectKey("abcAE000002"), "\xff\xff\xff").ok());
  }
  test::WriteFile(path() + "/REPAIR", "Corruption: checksum mismatch");
  test::LogCapture log;
  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_TRUE(database.TakeDamageReport());
  EXPECT_THAT(log.Lines(LogLevel::WARN),
              Contains("SYNCER Removed 1 objects and rows that do not parse"));
  EXPECT_EQ(UserName(database), "Ada");
  EXPECT_TRUE(test::IsConsistent(database));
  EXPECT_FALSE(std::filesystem::exists(path() + "/REPAIR"));
}

// A record that reads whole but does not parse is damage, met as a damaged block is: the read finds
// nothing, the host is told, and the next start repairs.
TEST_F(DatabaseTest, RecordThatDoesNotParseIsDamage) {
  constexpr char OTHER_USER_ID[] = "abcAE000002";
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(WriteUser(database, "Ada"));
    ASSERT_TRUE(database.db()->Put({}, ObjectKey(OTHER_USER_ID), "\xff\xff\xff").ok());
    EXPECT_FALSE(database.storage()->Load<User>(OTHER_USER_ID));
    EXPECT_TRUE(database.TakeDamageReport());
  }
  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_TRUE(open_status_.IsCorruption()) << open_status_.ToString();
  EXPECT_EQ(UserName(database), "Ada");
  EXPECT_TRUE(test::IsConsistent(database));
}

// The rebuild after a repair removes the record that does not parse, and clears the mark: damage
// met after it is new, and is marked and told as in any session.
TEST_F(DatabaseTest, DamageMetAfterTheRepairsRebuildIsMarkedAndTold) {
  constexpr char REPAIRED_ID[] = "abcAE000002", LATER_ID[] = "abcAE000003";
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(WriteUser(database, "Ada"));
    ASSERT_TRUE(database.db()->Put({}, ObjectKey(REPAIRED_ID), "\xff\xff\xff").ok());
  }
  test::WriteFile(path() + "/REPAIR", "Corruption: checksum mismatch");
  test::LogCapture log;
  Database database;
  ASSERT_TRUE(Open(&database));
  ASSERT_TRUE(open_status_.IsCorruption()) << open_status_.ToString();
  EXPECT_TRUE(database.TakeDamageReport());
  EXPECT_FALSE(std::filesystem::exists(path() + "/REPAIR"));
  // The rebuild's own damage is the repair's: no later start is promised a repair for it.
  EXPECT_THAT(log.Errors(), testing::Not(Contains(testing::HasSubstr("repaired at the next"))));

  ASSERT_TRUE(database.db()->Put({}, ObjectKey(LATER_ID), "\xff\xff\xff").ok());
  EXPECT_FALSE(database.storage()->Load<User>(LATER_ID));
  EXPECT_TRUE(database.TakeDamageReport());
  EXPECT_TRUE(std::filesystem::exists(path() + "/REPAIR"));
  EXPECT_EQ(UserName(database), "Ada");
}

// A file layer over which tables cannot be read from the time that the compaction after a repair
// has removed those that it merged, or from the `from`th table read after that, so that the
// rebuild after the repair fails, until a test turns `failing` off.
struct UnreadableAfterRepair : leveldb::EnvWrapper {
  struct UnreadableTable : leveldb::RandomAccessFile {
    UnreadableTable(leveldb::RandomAccessFile* file, const UnreadableAfterRepair& layer)
        : file(file), layer(layer) {}
    leveldb::Status Read(std::uint64_t offset, std::size_t size, leveldb::Slice* result,
                         char* scratch) const override {
      if (layer.Fails()) return leveldb::Status::IOError("table", "Input/output error");
      return file->Read(offset, size, result, scratch);
    }
    const std::unique_ptr<leveldb::RandomAccessFile> file;
    const UnreadableAfterRepair& layer;
  };
  explicit UnreadableAfterRepair(leveldb::Env* target, int from = 0)
      : EnvWrapper(target), from(from) {}
  leveldb::Status RenameFile(const std::string& from, const std::string& to) override {
    if (to.ends_with("/CURRENT")) repaired = true;  // The repair's last step.
    return target()->RenameFile(from, to);
  }
  leveldb::Status RemoveFile(const std::string& path) override {
    if (repaired && path.ends_with(".ldb") && target()->FileExists(path)) failing = true;
    return target()->RemoveFile(path);
  }
  leveldb::Status NewRandomAccessFile(const std::string& path,
                                      leveldb::RandomAccessFile** file) override {
    const leveldb::Status status = target()->NewRandomAccessFile(path, file);
    if (status.ok()) *file = new UnreadableTable(*file, *this);
    return status;
  }
  bool Fails() const { return failing && reads++ >= from; }
  const int from;
  mutable std::atomic<int> reads = 0;
  std::atomic<bool> repaired = false, failing = false;
};

// Reads that fail once the repair is done leave the rebuild partial: the mark stays, told, and the
// next start rebuilds the store as it opens, without a second repair or a second alarm.
TEST_F(DatabaseTest, RebuildThatCannotReadKeepsTheRepairMark) {
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(WriteUser(database, "Ada"));
  }
  test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
  {
    test::LogCapture log;
    UnreadableAfterRepair disk(&leveldb::Win32::Win32Env::instance());
    Database database;
    database.SetFileLayer(&disk);
    ASSERT_TRUE(Open(&database));
    EXPECT_THAT(log.Errors(), Contains(testing::HasSubstr("SYNCER Could not rebuild DB at")));
  }
  EXPECT_TRUE(std::filesystem::exists(path() + "/REPAIR"));

  test::LogCapture log;
  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_TRUE(open_status_.ok()) << open_status_.ToString();
  EXPECT_TRUE(repair_status_.IsNotSupportedError()) << repair_status_.ToString();
  EXPECT_THAT(log.Lines(LogLevel::WARN), Contains(testing::HasSubstr("already told")));
  EXPECT_EQ(UserName(database), "Ada");
  EXPECT_TRUE(test::IsConsistent(database));
  EXPECT_FALSE(std::filesystem::exists(path() + "/REPAIR"));
}

// The host hears of all damage: what a mark names once, and what is met after it as new, however
// the mark came to stand. A session begins after no mark, after a mark that its repair cleared, or
// with a told mark that outlives it because its removal or its rebuild's reads failed; the host
// takes the alarm, and the user writes "Bob". Damage met after: none, a byte of "Bob" flipped in
// the table that the session's close wrote, or a record that does not parse, met in the session.
// The host hears of it when it is met, in the session or at the next start; without it, "Bob" is
// there, the mark is gone, and no second alarm comes.
TEST_F(DatabaseTest, DamageMetAfterAMarkIsToldAsNew) {
  // Refuses the first removal of the mark.
  struct MarkNotRemoved : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status RemoveFile(const std::string& path) override {
      if (path.ends_with("/REPAIR") && !refused++) {
        return leveldb::Status::IOError(path, "Input/output error");
      }
      return target()->RemoveFile(path);
    }
    int refused = 0;
  };
  enum class Mark { NONE, CLEARED, TOLD_NOT_REMOVED, TOLD_NOT_REBUILT };
  enum class After { NOTHING, FLIPPED_IN_A_TABLE, RECORD_THAT_DOES_NOT_PARSE };
  constexpr char OTHER_ID[] = "abcAE000002";
  for (const Mark mark :
       {Mark::NONE, Mark::CLEARED, Mark::TOLD_NOT_REMOVED, Mark::TOLD_NOT_REBUILT}) {
    for (const After after :
         {After::NOTHING, After::FLIPPED_IN_A_TABLE, After::RECORD_THAT_DOES_NOT_PARSE}) {
      SCOPED_TRACE("mark " + std::to_string(static_cast<int>(mark)) + ", damage after " +
                   std::to_string(static_cast<int>(after)));
      std::filesystem::remove_all(path());
      {
        Database database;
        ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
      }
      if (mark != Mark::NONE) test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
      const bool told = mark == Mark::TOLD_NOT_REMOVED || mark == Mark::TOLD_NOT_REBUILT;
      MarkNotRemoved not_removed(&leveldb::Win32::Win32Env::instance());
      UnreadableAfterRepair unreadable(&leveldb::Win32::Win32Env::instance());
      {
        Database database;
        if (mark == Mark::TOLD_NOT_REMOVED) database.SetFileLayer(&not_removed);
        if (mark == Mark::TOLD_NOT_REBUILT) database.SetFileLayer(&unreadable);
        ASSERT_TRUE(Open(&database));
        unreadable.failing = false;
        ASSERT_EQ(std::filesystem::exists(path() + "/REPAIR"), told);
        EXPECT_EQ(database.TakeDamageReport(), mark != Mark::NONE);
        database.DamageReported();
        ASSERT_TRUE(WriteUser(database, "Bob"));
        if (after == After::RECORD_THAT_DOES_NOT_PARSE) {
          ASSERT_TRUE(database.db()->Put({}, ObjectKey(OTHER_ID), "\xff\xff\xff").ok());
          EXPECT_FALSE(database.storage()->Load<User>(OTHER_ID));
          EXPECT_TRUE(database.TakeDamageReport());
          EXPECT_TRUE(std::filesystem::exists(path() + "/REPAIR"));
          database.DamageReported();
        }
      }
      if (after == After::FLIPPED_IN_A_TABLE) {
        ASSERT_EQ(DamageInTables(path(), "Bob"), 1);
      }
      Database database;
      ASSERT_TRUE(Open(&database)) << open_status_.ToString() << "; " << repair_status_.ToString();
      // A read meets the damage where the start did not.
      const std::string name = UserName(database);
      EXPECT_EQ(database.TakeDamageReport(), after != After::NOTHING);
      if (after == After::NOTHING) {
        EXPECT_EQ(name, "Bob");
        EXPECT_FALSE(std::filesystem::exists(path() + "/REPAIR"));
        EXPECT_TRUE(test::IsConsistent(database));
      }
    }
  }
}

// A rebuild that met a record that does not parse and then failed leaves standing the mark that
// the damage wrote: another record that does not parse, met later in the session, is covered by
// that mark and that alarm, and the next start repairs both. Each table read of the rebuild, and
// every one after it, fails in turn.
TEST_F(DatabaseTest, DamageMetAfterARebuildThatFailedIsCoveredByItsMark) {
  constexpr char REPAIRED_ID[] = "abcAE000002", LATER_ID[] = "abcAE000003";
  int places = 0;
  for (int at = 0; at < 60; ++at) {
    SCOPED_TRACE("failing from read " + std::to_string(at));
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
      ASSERT_TRUE(database.db()->Put({}, ObjectKey(REPAIRED_ID), "\xff\xff\xff").ok());
    }
    test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
    {
      UnreadableAfterRepair disk(&leveldb::Win32::Win32Env::instance(), at);
      test::LogCapture log;
      Database database;
      database.SetFileLayer(&disk);
      ASSERT_TRUE(Open(&database));
      disk.failing = false;
      const auto logged = [&](const std::string& text) {
        const std::vector<std::string> errors = log.Errors();
        return std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
          return line.find(text) != std::string::npos;
        });
      };
      if (!logged("while it is rebuilt") || !logged("Could not rebuild")) continue;
      ++places;
      EXPECT_TRUE(database.TakeDamageReport());
      database.DamageReported();
      ASSERT_TRUE(database.db()->Put({}, ObjectKey(LATER_ID), "\xff\xff\xff").ok());
      EXPECT_FALSE(database.storage()->Load<User>(LATER_ID));
      EXPECT_FALSE(database.TakeDamageReport());
      EXPECT_TRUE(std::filesystem::exists(path() + "/REPAIR"));
    }
    Database database;
    ASSERT_TRUE(Open(&database));
    EXPECT_TRUE(open_status_.IsCorruption()) << open_status_.ToString();
    EXPECT_TRUE(database.TakeDamageReport());
    database.DamageReported();
    EXPECT_FALSE(database.storage()->Load<User>(LATER_ID));
    EXPECT_FALSE(database.storage()->Load<User>(REPAIRED_ID));
    EXPECT_FALSE(database.TakeDamageReport());
    EXPECT_EQ(UserName(database), "Ada");
    EXPECT_FALSE(std::filesystem::exists(path() + "/REPAIR"));
  }
  EXPECT_GT(places, 0);
}

// One damage is one alarm: what is met after the first since the store opened is covered by its
// mark and its alarm, however often it is read. The host takes each report as it comes, once the
// store is open and after each of three reads of the damage: a record that does not parse, or a
// byte of "Bob" flipped in the table that the last close wrote, met first by a read or by the
// rebuild that a told mark asks for as the store opens, which the damage makes fail and which
// leaves its mark standing.
TEST_F(DatabaseTest, DamageMetAgainRaisesNoSecondAlarm) {
  constexpr char DAMAGED_ID[] = "abcAE000002";
  const struct {
    const char* damage;
    bool in_a_table;
    bool under_a_told_mark;
  } rows[] = {
      {"a record that does not parse", false, false},
      {"a byte flipped in a table", true, false},
      {"a byte flipped in a table, met by a told mark's rebuild", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.damage);
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database) && WriteUser(database, "Bob"));
      if (!row.in_a_table) {
        ASSERT_TRUE(database.db()->Put({}, ObjectKey(DAMAGED_ID), "\xff\xff\xff").ok());
      }
    }
    if (row.in_a_table) {
      ASSERT_EQ(DamageInTables(path(), "Bob"), 1);
    }
    if (row.under_a_told_mark) test::WriteFile(path() + "/REPAIR", "Corruption: bad block\ntold\n");
    const test::LogCapture log;
    Database database;
    ASSERT_TRUE(Open(&database));
    if (row.under_a_told_mark) {
      ASSERT_THAT(log.Errors(), Contains(testing::HasSubstr("while it is rebuilt")));
      ASSERT_THAT(log.Errors(), Contains(testing::HasSubstr("Could not rebuild DB at")));
    }
    std::vector<bool> reports;
    for (int read = 0; read <= 3; ++read) {
      if (read > 0 && row.in_a_table) {
        UserName(database);
      } else if (read > 0) {
        EXPECT_FALSE(database.storage()->Load<User>(DAMAGED_ID));
      }
      reports.push_back(database.TakeDamageReport());
      if (reports.back()) database.DamageReported();
    }
    EXPECT_THAT(reports,
                testing::ElementsAre(row.under_a_told_mark, !row.under_a_told_mark, false, false));
    EXPECT_TRUE(std::filesystem::exists(path() + "/REPAIR"));
  }
}

// A file layer that refuses to write tables, as a disk that is nearly full, or to open them, as a
// mode that refuses the read. What else the disk holds passes.
struct RefusingTables : leveldb::EnvWrapper {
  RefusingTables(leveldb::Env* target, bool refuse_writes, bool refuse_reads)
      : EnvWrapper(target), refuse_writes(refuse_writes), refuse_reads(refuse_reads) {}
  leveldb::Status NewWritableFile(const std::string& path, leveldb::WritableFile** file) override {
    if (!refuse_writes || !path.ends_with(".ldb")) return target()->NewWritableFile(path, file);
    *file = nullptr;
    return leveldb::Status::IOError(path, "No space left on device");
  }
  leveldb::Status NewRandomAccessFile(const std::string& path,
                                      leveldb::RandomAccessFile** file) override {
    if (!refuse_reads || !path.ends_with(".ldb")) return target()->NewRandomAccessFile(path, file);
    *file = nullptr;
    return leveldb::Status::IOError(path, "Permission denied");
  }
  const bool refuse_writes, refuse_reads;
};

// LevelDB's repair sets a log aside when it cannot write its table, and a table that it cannot
// open, and answers OK: the start must fail instead, and leave it all to the next, which repairs
// with every edit.
TEST_F(DatabaseDeathTest, RepairThatCannotFinishKeepsEverything) {
  const struct {
    const char* fault;
    bool edit_in_log, refuse_writes, refuse_reads;
  } cases[] = {
      {"no room for the table that the log becomes", true, true, false},
      {"a table that cannot be opened", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    std::filesystem::remove_all(path());
    if (c.edit_in_log) {
      const auto write_and_die = [&] {
        Database database;
        ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
        std::raise(SIGKILL);
      };
      ASSERT_EXIT(write_and_die(), testing::KilledBySignal(SIGKILL), "");
    } else {
      Database database;
      ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
    }
    test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
    {
      RefusingTables disk(&leveldb::Win32::Win32Env::instance(), c.refuse_writes, c.refuse_reads);
      Database database;
      database.SetFileLayer(&disk);
      EXPECT_FALSE(Open(&database));
      EXPECT_TRUE(repair_status_.IsIOError()) << repair_status_.ToString();
    }
    Database database;
    ASSERT_TRUE(Open(&database));
    EXPECT_TRUE(repair_status_.ok()) << repair_status_.ToString();
    EXPECT_EQ(UserName(database), "Ada");
  }
}

// A table whose index block is damaged gives up what its data blocks hold to a log, and is set
// aside. When it cannot be, the start fails, and leaves the table for the next, which keeps its
// records, and no log of them to be taken twice.
TEST_F(DatabaseTest, RepairThatCannotSetATableAsideLeavesItAndKeepsNoCopy) {
  struct RefusingToSetTablesAside : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status RenameFile(const std::string& from, const std::string& to) override {
      if (to.find("/lost/") != std::string::npos && to.ends_with(".ldb")) {
        return leveldb::Status::IOError(to, "Input/output error");
      }
      return target()->RenameFile(from, to);
    }
  };
  {
    Database database;
    ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
  }
  const std::vector<std::filesystem::path> tables = FilesOf(path(), ".ldb");
  ASSERT_EQ(tables.size(), 1u);
  std::string bytes = test::ReadFile(tables.front());
  bytes[test::TableIndexOffset(bytes) + 2] ^= 0x01;
  test::WriteFile(tables.front(), bytes);
  test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
  // In the folder, or set aside.
  const auto logs_and_tables = [&] {
    std::vector<std::string> names;
    for (const std::string& folder : {path(), path() + "/lost"}) {
      if (!std::filesystem::exists(folder)) continue;
      for (const char* suffix : {".log", ".ldb"}) {
        for (const std::filesystem::path& file : FilesOf(folder, suffix)) {
          names.push_back(file.filename());
        }
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = logs_and_tables();
  {
    RefusingToSetTablesAside disk(&leveldb::Win32::Win32Env::instance());
    Database database;
    database.SetFileLayer(&disk);
    EXPECT_FALSE(Open(&database));
    EXPECT_TRUE(repair_status_.IsIOError()) << repair_status_.ToString();
  }
  EXPECT_EQ(logs_and_tables(), before) << "the log of the table's records is left";

  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_TRUE(repair_status_.ok()) << repair_status_.ToString();
  EXPECT_EQ(UserName(database), "Ada");
  EXPECT_TRUE(test::IsConsistent(database));
}

// A crash can keep a table that a compaction merged from being deleted, and the repair would take
// it with the others, bringing back what the store had deleted since.
TEST_F(DatabaseTest, RepairBringsBackNothingThatWasDeleted) {
  const std::string key = Preferences::PreferenceKey("deleted");
  for (const char* kept : {".ldb", ".log"}) {
    SCOPED_TRACE(std::string("a file that the store was done with, kept: ") + kept);
    std::filesystem::remove_all(path());
    std::map<std::filesystem::path, std::string> retired;
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      ASSERT_TRUE(database.db()->Put({}, key, "old").ok());
      // The log as it is now, with the write in it.
      for (const auto& log : FilesOf(path(), ".log")) retired[log] = test::ReadFile(log);
    }
    // The close has settled the write into a table, and deleted its log.
    if (std::string(kept) == ".ldb") {
      retired.clear();
      for (const auto& table : FilesOf(path(), ".ldb")) retired[table] = test::ReadFile(table);
    }
    ASSERT_EQ(retired.size(), 1u);
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      db::WriteBatch batch;
      batch.Delete(key);
      ASSERT_TRUE(database.db()->Write({}, &batch).ok());
      // The deletion, with what it deleted, is compacted away.
      ASSERT_TRUE(database.db()->CompactWhole().ok());
    }
    for (const auto& [file, bytes] : retired) {
      ASSERT_FALSE(std::filesystem::exists(file));
      test::WriteFile(file.string(), bytes);
    }
    test::WriteFile(path() + "/REPAIR", "Corruption: bad block");

    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(repair_status_.ok()) << repair_status_.ToString();
    std::string value;
    EXPECT_TRUE(database.db()->Get({}, key, &value).IsNotFound()) << value;
  }
}

// Only a descriptor that the folder bears out says what the store is done with. Each row takes
// from the descriptor the change that named the table of the store's one edit, as a cut or a
// change that did not finish leaves it, or keeps it and deletes the table in a change that LevelDB
// refuses, and the repair must keep that table.
TEST_F(DatabaseTest, RepairSetsAsideNothingThatTheDescriptorCannotVouchFor) {
  // A change that says that files up to 999 are made, and one that also makes 999 a table of the
  // first level.
  const std::string made("\3\xe7\7", 3);
  const std::string made_table = made + std::string("\7\0\xe7\7\1\1a\1a", 9);
  const struct {
    const char* descriptor;
    std::vector<std::string> added;  // After what it said before that change.
    std::size_t cut = 0;             // Bytes cut from its end.
    bool deletes_the_table = false;  // Keeps that change, and adds one that deletes the table.
  } rows[] = {
      {"naming a table that is not there", {made_table}},
      {"its last change cut short", {made, made_table}, 3},
      {"older than the table", {}},
      // A compaction pointer with an empty key, in the change that deletes the table.
      {"deleting the table in a change that LevelDB refuses", {std::string("\5\1\0", 3)}, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.descriptor);
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      ASSERT_TRUE(WriteUser(database, "Ada"));
    }
    std::string current = test::ReadFile(path() + "/CURRENT");
    current.pop_back();
    const std::string descriptor = path() + "/" + current;
    std::vector<std::string> changes;
    db::LogReading reading;
    ASSERT_TRUE(db::ReadLog(
                    leveldb::Win32::Win32Env::instance(), descriptor,
                    [&](const leveldb::Slice& change) { changes.push_back(change.ToString()); },
                    &reading)
                    .ok());
    ASSERT_GE(changes.size(), 2u);
    changes.insert(changes.end(), row.added.begin(), row.added.end());
    if (row.deletes_the_table) {
      const std::vector<std::filesystem::path> tables = FilesOf(path(), ".ldb");
      ASSERT_EQ(tables.size(), 1u);
      const std::uint64_t table = std::stoull(tables.front().stem().string());
      ASSERT_LT(table, 0x80u);  // One byte as a varint.
      for (char level = 0; level < 7; ++level) {
        changes.back() += std::string{'\6', level, static_cast<char>(table)};
      }
    } else {
      // The close's, which names the table that its edit went into.
      changes.erase(changes.end() - static_cast<std::ptrdiff_t>(row.added.size()) - 1);
    }
    const std::string bytes = LogOf(changes);
    test::WriteFile(descriptor, bytes.substr(0, bytes.size() - row.cut));
    test::WriteFile(path() + "/REPAIR", "Corruption: bad block");

    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(repair_status_.ok()) << repair_status_.ToString();
    EXPECT_EQ(UserName(database), "Ada");
  }
}

// A change of the descriptor that is longer than a block is written as two writes or more, and a
// death or a full disk may come between, leaving the first fragment alone at the end of a block,
// which LevelDB's open leaves out. What the whole changes before it retired is still retired: a
// table that a compaction merged, kept by a crash, must not bring back what the store deleted.
TEST_F(DatabaseTest, RepairBesideADescriptorCutAfterAFragmentBringsBackNothingThatWasDeleted) {
  const std::string key = Preferences::PreferenceKey("deleted");
  // A change of a table whose bounds are long enough that it spans two blocks.
  const std::string long_change = std::string("\7\2\xe7\7\1", 5) + "\xa0\x9c\1" +
                                  std::string(20'000, 'a') + "\xa0\x9c\1" +
                                  std::string(20'000, 'z');
  const struct {
    const char* repair;
    bool current_gone;
    bool older_descriptor_kept;  // The one from before the compaction.
  } rows[] = {
      {"for a mark", false, false},
      {"with CURRENT gone", true, false},
      {"with CURRENT gone, beside an older descriptor", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.repair);
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      ASSERT_TRUE(database.db()->Put({}, key, "old").ok());
    }
    // The close has settled the write into a table.
    const std::vector<std::filesystem::path> tables = FilesOf(path(), ".ldb");
    ASSERT_EQ(tables.size(), 1u);
    const std::string retired = test::ReadFile(tables.front());
    std::string current = test::ReadFile(path() + "/CURRENT");
    current.pop_back();
    const std::string older_name = current;
    const std::string older = test::ReadFile(path() + "/" + older_name);
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      db::WriteBatch batch;
      batch.Delete(key);
      ASSERT_TRUE(database.db()->Write({}, &batch).ok());
      ASSERT_TRUE(database.db()->CompactWhole().ok());
    }
    ASSERT_FALSE(std::filesystem::exists(tables.front()));
    test::WriteFile(tables.front().string(), retired);
    current = test::ReadFile(path() + "/CURRENT");
    current.pop_back();
    ASSERT_NE(current, older_name);
    std::vector<std::string> changes;
    db::LogReading reading;
    ASSERT_TRUE(db::ReadLog(
                    leveldb::Win32::Win32Env::instance(), path() + "/" + current,
                    [&](const leveldb::Slice& change) { changes.push_back(change.ToString()); },
                    &reading)
                    .ok());
    changes.push_back(long_change);
    const std::string bytes = LogOf(changes);
    ASSERT_GT(bytes.size(), 32u * 1024);
    test::WriteFile(path() + "/" + current, bytes.substr(0, 32 * 1024));
    if (row.older_descriptor_kept) test::WriteFile(path() + "/" + older_name, older);
    if (row.current_gone) {
      std::filesystem::remove(path() + "/CURRENT");
    } else {
      test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
    }

    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(repair_status_.ok()) << repair_status_.ToString();
    std::string value;
    EXPECT_TRUE(database.db()->Get({}, key, &value).IsNotFound()) << value;
  }
}

// A write that a crash tore is dropped by an open; a repair must drop it too, not apply what was
// written of it with zeros for the rest.
TEST_F(DatabaseDeathTest, RepairAppliesNoTornWrite) {
  User grace;
  grace.set_id(USER_ID);
  grace.set_first_name(std::string(2000, 'G'));
  const std::string tail = TornWrite(ObjectKey(USER_ID), grace.SerializePartialAsString());
  const auto tear_and_die = [&] {
    LogSpy spy(&leveldb::Win32::Win32Env::instance());
    Database database;
    database.SetFileLayer(&spy);
    ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
    ASSERT_TRUE(spy.log->Append(tail).ok());
    std::raise(SIGKILL);
  };
  ASSERT_EXIT(tear_and_die(), testing::KilledBySignal(SIGKILL), "");
  test::WriteFile(path() + "/REPAIR", "Corruption: bad block");

  test::LogCapture log;
  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_EQ(UserName(database), "Ada");
  EXPECT_THAT(log.Lines(LogLevel::WARN), Contains(testing::StartsWith("SYNCER Dropped 1 records")));
}

// A repair leaves every table in the first level, where a point read takes them by number, the
// newest first; but a compaction gives its older records a number above that of a newer table
// that it did not take in. The store is compacted before anything reads it.
TEST_F(DatabaseTest, RepairedStoreServesNoOlderValue) {
  const auto key = [](int i) { return Preferences::PreferenceKey("k" + std::to_string(i)); };
  {
    leveldb::Options options;
    options.create_if_missing = true;
    const auto session = [&](const std::function<void(leveldb::DB&)>& work) {
      leveldb::DB* opened = nullptr;
      ASSERT_TRUE(leveldb::DB::Open(options, path(), &opened).ok());
      const std::unique_ptr<leveldb::DB> db(opened);
      work(*db);
      const leveldb::Slice nothing;
      db->CompactRange(&nothing, &nothing);  // Writes the session's keys into a table.
    };
    // One key, in a table of the third level; all ten, in the second; then a newer value of the
    // sixth, in the first.
    session([&](leveldb::DB& db) { db.Put({}, key(0), "first"); });
    session([&](leveldb::DB& db) {
      for (int i = 0; i < 10; ++i) db.Put({}, key(i), "older");
    });
    session([&](leveldb::DB& db) {
      db.Put({}, key(5), "newer");
      // The second level's table goes down into the third, under a new number.
      const std::string begin = key(0), end = key(1);
      const leveldb::Slice from(begin), to(end);
      db.CompactRange(&from, &to);
    });
  }
  test::WriteFile(path() + "/REPAIR", "Corruption: bad block");

  Database database;
  ASSERT_TRUE(Open(&database));
  std::string value;
  ASSERT_TRUE(database.db()->Get({}, key(5), &value).ok());
  EXPECT_EQ(value, "newer");
}

// A log that a crash left open may end in a torn write; damage before its end is no such thing,
// and LevelDB's lenient open would drop the rest of its block and apply what follows without it.
TEST_F(DatabaseDeathTest, DamageInsideALogThatACrashLeftOpenIsRepaired) {
  const std::pair<const char*, const char*> USERS[] = {{"abcAE000002", "Ada Lovelace"},
                                                       {"abcAE000003", "Barbara Liskov"},
                                                       {"abcAE000004", "Grace Hopper"}};
  const auto write_and_die = [&] {
    Database database;
    ASSERT_TRUE(Open(&database));
    for (const auto& [id, name] : USERS) {
      User user;
      user.set_id(id);
      user.set_first_name(name);
      user.add_dirty(User::kFirstNameFieldNumber);  // An edit, to be saved.
      Changes changes(Changes::LOCAL);
      ASSERT_TRUE(database.storage()->Write(user, &changes));
    }
    std::raise(SIGKILL);
  };
  ASSERT_EXIT(write_and_die(), testing::KilledBySignal(SIGKILL), "");
  const std::vector<std::filesystem::path> logs = FilesOf(path(), ".log");
  ASSERT_EQ(logs.size(), 1u);
  std::string bytes = test::ReadFile(logs.front());
  const std::size_t at = bytes.find("Barbara Liskov");
  ASSERT_NE(at, std::string::npos);
  for (std::size_t i = at; i < at + 16; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  test::WriteFile(logs.front().string(), bytes);

  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_TRUE(open_status_.IsCorruption()) << open_status_.ToString();
  EXPECT_TRUE(repair_status_.ok()) << repair_status_.ToString();
  EXPECT_TRUE(database.TakeDamageReport());
  // What follows the damage in its block is kept.
  EXPECT_TRUE(database.HasObject(USERS[0].first, false));
  EXPECT_FALSE(database.HasObject(USERS[1].first, false));
  EXPECT_TRUE(database.HasObject(USERS[2].first, false));
  EXPECT_TRUE(database.IsDirty());
  EXPECT_TRUE(test::IsConsistent(database));
}

// CURRENT holds the name of the store's descriptor and a newline. Whatever one damaged byte, a cut
// or a line too many leaves in its place, the store is repaired from its tables and logs with every
// write, and the host is told.
TEST_F(DatabaseDeathTest, DamagedCurrentIsRepairedWithEveryWrite) {
  const std::string key = Preferences::PreferenceKey("in the log");
  {
    Database database;
    ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));  // Settles in a table.
  }
  const auto write_and_die = [&] {
    Database database;
    ASSERT_TRUE(Open(&database) && database.db()->Put({}, key, "kept").ok());
    std::raise(SIGKILL);
  };
  ASSERT_EXIT(write_and_die(), testing::KilledBySignal(SIGKILL), "");
  const std::string current = test::ReadFile(path() + "/CURRENT");
  ASSERT_TRUE(current.starts_with("MANIFEST-") && current.ends_with('\n')) << current;

  std::vector<std::pair<std::string, std::string>> damaged;  // How, and what CURRENT then holds.
  for (std::size_t at = 0; at < current.size(); ++at) {
    for (const int bit : {0x01, 0x10, 0x80}) {
      std::string text = current;
      text[at] = static_cast<char>(text[at] ^ bit);
      damaged.emplace_back("byte " + std::to_string(at) + " xor " + std::to_string(bit), text);
    }
  }
  for (std::size_t size = 0; size < current.size(); ++size) {
    damaged.emplace_back("cut to " + std::to_string(size) + " bytes", current.substr(0, size));
  }
  damaged.emplace_back("an empty line after it", current + "\n");
  damaged.emplace_back("its line twice", current + current);
  damaged.emplace_back("zeroed", std::string(current.size(), '\0'));

  const test::TempFolder made;
  const std::string store = made / "store";
  std::filesystem::copy(path(), store, std::filesystem::copy_options::recursive);
  for (const auto& [how, text] : damaged) {
    SCOPED_TRACE("CURRENT " + how);
    std::filesystem::remove_all(path());
    std::filesystem::copy(store, path(), std::filesystem::copy_options::recursive);
    test::WriteFile(path() + "/CURRENT", text);

    Database database;
    const bool opened = Open(&database);
    EXPECT_TRUE(opened) << open_status_.ToString() << "; " << repair_status_.ToString();
    if (!opened) continue;
    EXPECT_TRUE(repair_status_.ok()) << repair_status_.ToString();
    EXPECT_TRUE(database.TakeDamageReport());
    EXPECT_EQ(UserName(database), "Ada");
    std::string value;
    EXPECT_TRUE(database.db()->Get({}, key, &value).ok());
    EXPECT_EQ(value, "kept");
    EXPECT_TRUE(test::IsConsistent(database));
  }
}

// A CURRENT that cannot be read says nothing of the store: the start fails as on any other disk
// error, and leaves the store as it was for the next.
TEST_F(DatabaseTest, CurrentThatCannotBeReadIsNoDamage) {
  // Refuses to open CURRENT, as its mode may; or opens it, and fails every read, as a failing disk
  // does.
  struct UnreadableCurrent : leveldb::EnvWrapper {
    struct FailingReads : leveldb::SequentialFile {
      explicit FailingReads(leveldb::SequentialFile* file) : file(file) {}
      leveldb::Status Read(std::size_t, leveldb::Slice*, char*) override {
        return leveldb::Status::IOError("CURRENT", "Input/output error");
      }
      leveldb::Status Skip(std::uint64_t n) override { return file->Skip(n); }
      const std::unique_ptr<leveldb::SequentialFile> file;
    };
    UnreadableCurrent(leveldb::Env* target, bool opens) : EnvWrapper(target), opens(opens) {}
    leveldb::Status NewSequentialFile(const std::string& path,
                                      leveldb::SequentialFile** file) override {
      if (!path.ends_with("/CURRENT")) return target()->NewSequentialFile(path, file);
      if (!opens) {
        *file = nullptr;
        return leveldb::Status::IOError(path, "Permission denied");
      }
      const leveldb::Status status = target()->NewSequentialFile(path, file);
      if (status.ok()) *file = new FailingReads(*file);
      return status;
    }
    const bool opens;
  };
  const struct {
    const char* fault;
    bool opens;
  } cases[] = {{"its mode refuses the read", false}, {"the disk fails the read", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
    }
    const std::string current = test::ReadFile(path() + "/CURRENT");
    {
      test::LogCapture log;
      UnreadableCurrent disk(&leveldb::Win32::Win32Env::instance(), c.opens);
      Database database;
      database.SetFileLayer(&disk);
      EXPECT_FALSE(Open(&database));
      EXPECT_TRUE(open_status_.IsIOError()) << open_status_.ToString();
      EXPECT_TRUE(repair_status_.IsNotSupportedError());  // No repair was tried.
      EXPECT_THAT(log.Errors(), Contains(testing::StartsWith("SYNCER Not opening DB at " + path() +
                                                             ": its folder cannot be read")));
    }
    EXPECT_FALSE(std::filesystem::exists(path() + "/REPAIR"));
    EXPECT_EQ(test::ReadFile(path() + "/CURRENT"), current);

    Database database;
    ASSERT_TRUE(Open(&database));
    EXPECT_TRUE(open_status_.ok()) << open_status_.ToString();
    EXPECT_FALSE(database.TakeDamageReport());
    EXPECT_EQ(UserName(database), "Ada");
  }
}

// A change of the descriptor is written as its header, then the rest. An open drops a last change
// that the end of the file cuts short, and deletes every table that the changes before it do not
// name: nothing is lost while the log that the change would have retired is still there, and
// something is where that log is gone. Each row ends a session whose close writes its log into a
// table, which takes a change; the store must come back with every write, told of a repair only
// where one was needed.
TEST_F(DatabaseDeathTest, DescriptorsLastChangeIsDamageOnlyWhereItLosesWrites) {
  // Once armed, lets the header of the descriptor's next change through, then writes `kept` bytes
  // of the rest and fails, as a full disk does, or dies.
  struct FailingDescriptor : leveldb::EnvWrapper {
    struct File : leveldb::WritableFile {
      File(FailingDescriptor& layer, leveldb::WritableFile* file) : layer(layer), file(file) {}
      leveldb::Status Append(const leveldb::Slice& data) override {
        if (!layer.armed) return file->Append(data);
        if (!header_written) {
          header_written = true;
          return file->Append(data);
        }
        if (!failed) {
          failed = true;
          file->Append({data.data(), std::min(data.size(), layer.kept)});
          if (layer.dies) std::raise(SIGKILL);
        }
        return leveldb::Status::IOError("descriptor", "No space left on device");
      }
      leveldb::Status Flush() override { return file->Flush(); }
      leveldb::Status Sync() override { return file->Sync(); }
      leveldb::Status Close() override { return file->Close(); }
      FailingDescriptor& layer;
      const std::unique_ptr<leveldb::WritableFile> file;
      bool header_written = false, failed = false;
    };
    FailingDescriptor(leveldb::Env* target, std::size_t kept, bool dies)
        : EnvWrapper(target), kept(kept), dies(dies) {}
    leveldb::Status NewWritableFile(const std::string& path,
                                    leveldb::WritableFile** file) override {
      const leveldb::Status status = target()->NewWritableFile(path, file);
      if (status.ok() && path.find("/MANIFEST-") != std::string::npos) {
        *file = new File(*this, *file);
      }
      return status;
    }
    const std::size_t kept;
    const bool dies;
    std::atomic<bool> armed = false;
  };
  const std::string key = Preferences::PreferenceKey("in the log");
  // Two sessions: the first leaves its write in a table, the second closes with its own in the
  // log, through `layer` if there is one.
  const auto make_store = [&](FailingDescriptor* layer) {
    {
      Database database;
      ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
    }
    Database database;
    if (layer) database.SetFileLayer(layer);
    ASSERT_TRUE(Open(&database) && database.db()->Put({}, key, "kept").ok());
    if (layer) layer->armed = true;
  };
  const auto descriptor = [&] {
    std::string current = test::ReadFile(path() + "/CURRENT");
    current.pop_back();
    return path() + "/" + current;
  };
  // The changes of the store's descriptor.
  const auto changes = [&] {
    std::vector<std::string> read;
    db::LogReading reading;
    EXPECT_TRUE(db::ReadLog(
                    leveldb::Win32::Win32Env::instance(), descriptor(),
                    [&](const leveldb::Slice& change) { read.push_back(change.ToString()); },
                    &reading)
                    .ok());
    return read;
  };
  // Cuts the descriptor `after` bytes into its last change.
  const auto cut_last_change = [&](std::size_t after) {
    std::vector<std::string> before = changes();
    ASSERT_FALSE(before.empty());
    // The store's descriptor is laid out as the log format lays out any run of records.
    ASSERT_EQ(LogOf(before).size(), std::filesystem::file_size(descriptor()));
    before.pop_back();
    std::filesystem::resize_file(descriptor(), LogOf(before).size() + after);
  };
  const struct {
    const char* end;
    std::function<void()> make;
    bool repaired;
  } rows[] = {
      // First, so that the child of the death test meets it before any other row.
      {"the process dies after the header of the close's change",
       [&] {
         const auto die = [&] {
           FailingDescriptor layer(&leveldb::Win32::Win32Env::instance(), 0, /*dies=*/true);
           make_store(&layer);
         };
         ASSERT_EXIT(die(), testing::KilledBySignal(SIGKILL), "");
       },
       false},
      {"the write of the close's change fails after its header",
       [&] {
         FailingDescriptor layer(&leveldb::Win32::Win32Env::instance(), 0, false);
         make_store(&layer);
       },
       false},
      {"the write of the close's change fails partway through",
       [&] {
         FailingDescriptor layer(&leveldb::Win32::Win32Env::instance(), 20, false);
         make_store(&layer);
       },
       false},
      {"the descriptor cut at the start of its last change",
       [&] {
         make_store(nullptr);
         cut_last_change(0);
       },
       true},
      {"the descriptor cut after the header of its last change",
       [&] {
         make_store(nullptr);
         cut_last_change(7);
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.end);
    std::filesystem::remove_all(path());
    row.make();
    if (HasFatalFailure()) return;

    test::LogCapture log;
    Database database;
    ASSERT_TRUE(Open(&database)) << open_status_.ToString() << "; " << repair_status_.ToString();
    EXPECT_EQ(open_status_.IsCorruption(), row.repaired) << open_status_.ToString();
    EXPECT_EQ(repair_status_.ok(), row.repaired) << repair_status_.ToString();
    EXPECT_EQ(database.TakeDamageReport(), row.repaired);
    EXPECT_EQ(UserName(database), "Ada");
    std::string value;
    EXPECT_TRUE(database.db()->Get({}, key, &value).ok());
    EXPECT_EQ(value, "kept");
    EXPECT_TRUE(test::IsConsistent(database));
  }
}

// The report of a repair waits in the store until the host has heard it, so that a session that
// ends first leaves it to the next.
TEST_F(DatabaseTest, RepairIsReportedToTheHostOnce) {
  {
    Database database;
    ASSERT_TRUE(Open(&database));
  }
  test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(repair_status_.ok());
  }
  for (const bool reported : {true, false}) {
    Database database;
    ASSERT_TRUE(Open(&database));
    EXPECT_TRUE(open_status_.ok()) << open_status_.ToString();
    EXPECT_EQ(database.TakeDamageReport(), reported);
    database.DamageReported();
  }
}

// A file layer that runs a second start of the same store from inside the first, at the first
// start's `at`th question whether a file is there, and keeps that start's database until the
// layer goes, as a second instance would hold it.
struct SecondStartInside : leveldb::EnvWrapper {
  SecondStartInside(leveldb::Env* target, int at, std::function<bool(Database*)> start)
      : EnvWrapper(target), at(at), start(std::move(start)) {}
  bool FileExists(const std::string& path) override {
    if (++asked == at) opened = start(&second);
    return target()->FileExists(path);
  }
  const int at;
  const std::function<bool(Database*)> start;
  std::atomic<int> asked = 0;
  Database second;
  std::optional<bool> opened;
};

// One start at a time: a start holds the store's lock from before it looks at the store until the
// store closes, across its repair and its open after it, and across the lenient open after a crash
// and the strict one after that. A second start let in at any moment of the first fails as
// "another instance has it open", and repairs nothing; the first opens.
TEST_F(DatabaseDeathTest, SecondStartMeanwhileFindsTheStoreTaken) {
  const std::string died = folder_ / "died";
  ASSERT_EXIT(
      {
        Database database;
        if (!Open(&database) || !WriteUser(database, "Ada")) std::exit(1);
        std::raise(SIGKILL);
      },
      testing::KilledBySignal(SIGKILL), "");
  std::filesystem::copy(path(), died);
  const std::string marked = folder_ / "marked";
  {
    Database database;
    ASSERT_TRUE(Open(&database));
  }
  test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
  std::filesystem::copy(path(), marked);

  const struct {
    const char* start;
    const std::string& store;
    bool repairs;
  } rows[] = {
      {"a start that repairs", marked, true},
      {"a start after a crash, which opens leniently, then strictly", died, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.start);
    int moments = 0;
    for (int at = 0; at <= moments; ++at) {
      SCOPED_TRACE("the second start at the first's question " + std::to_string(at));
      std::filesystem::remove_all(path());
      std::filesystem::copy(row.store, path());
      leveldb::Status second_open, second_repair = leveldb::Status::NotSupported("untouched");
      test::LogCapture log;
      SecondStartInside layer(&leveldb::Win32::Win32Env::instance(), at, [&](Database* second) {
        return second->Open(USER_ID, folder_.path(), API_URL, false, true, &second_open,
                            &second_repair);
      });
      {
        Database database;
        database.SetFileLayer(&layer);
        ASSERT_TRUE(Open(&database))
            << open_status_.ToString() << "; " << repair_status_.ToString();
        EXPECT_EQ(UserName(database), "Ada");
      }
      if (at == 0) {
        moments = layer.asked;
        ASSERT_GT(moments, 0);
        continue;
      }
      ASSERT_TRUE(layer.opened.has_value());
      EXPECT_FALSE(*layer.opened);
      EXPECT_TRUE(leveldb::Win32::IsLockedElsewhere(second_open)) << second_open.ToString();
      EXPECT_TRUE(second_repair.IsNotSupportedError()) << second_repair.ToString();
      const std::vector<std::string> info = log.Lines(LogLevel::INFO);
      EXPECT_EQ(std::count(info.begin(), info.end(), "SYNCER Repaired DB at " + path()),
                row.repairs ? 1 : 0);
      EXPECT_THAT(log.Errors(), Contains("SYNCER Not opening DB at " + path() +
                                         ": another instance has it open"));
    }
  }
}

// A mark that is there but does not read holds names that a repair must take back: a start that
// cannot read it fails, and leaves it to the next.
TEST_F(DatabaseTest, MarkThatCannotBeReadFailsTheStart) {
  struct UnreadableMark : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status NewSequentialFile(const std::string& path,
                                      leveldb::SequentialFile** file) override {
      if (path.ends_with("/REPAIR") && !refused++) {
        *file = nullptr;
        return leveldb::Status::IOError(path, "Input/output error");
      }
      return target()->NewSequentialFile(path, file);
    }
    int refused = 0;
  } disk(&leveldb::Win32::Win32Env::instance());
  {
    Database database;
    ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
  }
  // As a repair that died leaves the store: its mark names what it set aside.
  std::string mark = "Corruption: bad block\n";
  for (const std::filesystem::path& file : FilesOf(path(), ".ldb")) {
    test::WriteFile(path() + "/lost/" + file.filename().string(), test::ReadFile(file));
    std::filesystem::remove(file);
    mark += file.filename().string() + "\n";
  }
  test::WriteFile(path() + "/REPAIR", mark);
  {
    Database database;
    database.SetFileLayer(&disk);
    EXPECT_FALSE(Open(&database));
    EXPECT_TRUE(open_status_.IsIOError()) << open_status_.ToString();
    EXPECT_TRUE(repair_status_.IsNotSupportedError()) << repair_status_.ToString();
  }
  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_EQ(UserName(database), "Ada");
}

// What a start that meets an I/O error leaves: each file operation of a start, looks for a file
// included, fails once, and a start without faults follows. The store holds keys in a table and in
// a log, closed or left open by a crash, or with the log in lost/ as a repair that died leaves it,
// its mark naming the log; and a table that the descriptor retired, as a crash leaves it, with a
// key deleted since. A repair that died inside LevelDB's has also set aside that table, before it
// wrote its mark, and the descriptor, which CURRENT still names. A passing error is no damage: the
// start that meets it fails with it or opens, and the next opens with every key and without the
// deleted one; only the mark's damage is repaired, and told once, or again where the first alarm
// could not be kept; a repair that does not finish leaves lost/ as it found it, and a start that
// has nothing to repair sets nothing aside.
class PassingIOErrorTest : public DatabaseTest {
 protected:
  enum class Store { CLOSED, MARKED, LEFT_OPEN, SET_ASIDE, SET_ASIDE_WITH_DESCRIPTOR };
  void ExpectEveryFaultToPass(Store kind);
};

void PassingIOErrorTest::ExpectEveryFaultToPass(Store kind) {
  const auto key = [](const std::string& where, int i) {
    return Preferences::PreferenceKey(where + " " + std::to_string(i));
  };
  const std::string deleted = Preferences::PreferenceKey("deleted");
  constexpr int TABLE_KEYS = 8, LOG_KEYS = 4;
  const bool repairs = kind != Store::CLOSED && kind != Store::LEFT_OPEN;
  const std::string store = folder_ / "store";
  std::string retired_table;
  {
    leveldb::Options options;
    options.create_if_missing = true;
    options.env = &leveldb::Win32::Win32Env::instance();
    leveldb::DB* opened = nullptr;
    ASSERT_TRUE(leveldb::DB::Open(options, store, &opened).ok());
    std::unique_ptr<leveldb::DB> db(opened);
    for (int i = 0; i < TABLE_KEYS; ++i) ASSERT_TRUE(db->Put({}, key("table", i), "t").ok());
    ASSERT_TRUE(db->Put({}, deleted, "d").ok());
    const leveldb::Slice nothing;
    db->CompactRange(&nothing, &nothing);  // The log's keys go into a table.
    const std::vector<std::filesystem::path> tables = FilesOf(store, ".ldb");
    ASSERT_EQ(tables.size(), 1u);
    const std::string retired = test::ReadFile(tables.front());
    ASSERT_TRUE(db->Delete({}, deleted).ok());
    db->CompactRange(nullptr, nullptr);  // The table is retired, and the deletion with it.
    for (int i = 0; i < LOG_KEYS; ++i) ASSERT_TRUE(db->Put({}, key("log", i), "l").ok());
    db.reset();
    ASSERT_EQ(FilesOf(store, ".ldb").size(), 1u);
    test::WriteFile(tables.front().string(), retired);
    retired_table = tables.front().filename();
  }
  const std::vector<std::filesystem::path> logs = FilesOf(store, ".log");
  ASSERT_EQ(logs.size(), 1u);
  if (kind == Store::MARKED) test::WriteFile(store + "/REPAIR", "Corruption: bad block");
  if (kind == Store::LEFT_OPEN) LeaveOpen(logs.front());
  std::set<std::string> found_in_lost = {retired_table};
  if (kind == Store::SET_ASIDE || kind == Store::SET_ASIDE_WITH_DESCRIPTOR) {
    const std::string log = logs.front().filename();
    std::filesystem::create_directory(store + "/lost");
    std::filesystem::rename(logs.front(), store + "/lost/" + log);
    test::WriteFile(store + "/REPAIR", "Corruption: bad block\n" + log + "\n");
    found_in_lost.insert(log);
  }
  if (kind == Store::SET_ASIDE_WITH_DESCRIPTOR) {
    std::string descriptor = test::ReadFile(store + "/CURRENT");
    descriptor.pop_back();
    for (const std::string& name : {descriptor, retired_table}) {
      std::filesystem::rename(store + "/" + name, store + "/lost/" + name);
      found_in_lost.insert(name);
    }
  }

  const auto lost = [&] {
    std::vector<std::string> names;
    if (!std::filesystem::exists(path() + "/lost")) return names;
    for (const auto& entry : std::filesystem::directory_iterator(path() + "/lost")) {
      names.push_back(entry.path().filename());
    }
    return names;
  };
  const auto count = [](const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  const std::string alarm = "Data may have been lost";
  // What a start that opens holds, the start that met the error too.
  const auto expect_every_key = [&](Database& database) {
    for (const auto& [where, keys] : {std::pair("table", TABLE_KEYS), {"log", LOG_KEYS}}) {
      for (int i = 0; i < keys; ++i) {
        std::string value;
        EXPECT_TRUE(database.db()->Get({}, key(where, i), &value).ok()) << where << " " << i;
      }
    }
    std::string value;
    EXPECT_TRUE(database.db()->Get({}, deleted, &value).IsNotFound()) << "deleted";
  };
  {
    std::int64_t operations = 0;
    for (std::int64_t at = 0; at <= operations; ++at) {
      SCOPED_TRACE("operation " + std::to_string(at) + " fails");
      std::filesystem::remove_all(path());
      std::filesystem::copy(store, path(), std::filesystem::copy_options::recursive);
      std::int64_t alarms = 0;
      {
        test::LogCapture log;
        test::FaultyEnv faulty(&leveldb::Win32::Win32Env::instance(),
                               at ? test::FaultyEnv::Fault::ONCE : test::FaultyEnv::Fault::NONE,
                               at);
        {
          Database database;
          database.SetFileLayer(&faulty);
          const bool opened = Open(&database);
          // Once the fault has passed, the reads see what the start left.
          if (opened && faulty.failures() == (at ? 1 : 0)) {
            expect_every_key(database);
          } else if (!opened) {
            // As the host is told: the repair's status, when one was tried and failed.
            const bool repair_failed =
                !repair_status_.ok() && !repair_status_.IsNotSupportedError();
            const leveldb::Status& told = repair_failed ? repair_status_ : open_status_;
            EXPECT_TRUE(told.IsIOError()) << told.ToString();
          }
        }
        if (at == 0) operations = faulty.operations();
        // A repair that did not finish leaves what it set aside where it was, but for what the
        // descriptor retired, which no repair takes.
        if (!count(log.Lines(LogLevel::INFO), "SYNCER Repaired DB") &&
            !count(log.Errors(), "its mark cannot be written")) {
          EXPECT_THAT(lost(), testing::IsSubsetOf(found_in_lost))
              << testing::PrintToString(log.Errors());
        }
        alarms += count(log.Lines(LogLevel::WARN), alarm);
        // An alarm that could not be kept for the host is raised again.
        alarms -= count(log.Errors(), "Could not keep the report of the repair");
      }
      test::LogCapture log;
      Database database;
      ASSERT_TRUE(Open(&database)) << open_status_.ToString() << "; " << repair_status_.ToString();
      expect_every_key(database);
      const std::vector<std::string> warnings = log.Lines(LogLevel::WARN);
      alarms += count(warnings, alarm);
      EXPECT_EQ(alarms, repairs ? 1 : 0) << testing::PrintToString(warnings);
      if (!repairs) {
        EXPECT_THAT(lost(), testing::IsEmpty());
      }
    }
  }
}

TEST_F(PassingIOErrorTest, InAStart) { ExpectEveryFaultToPass(Store::CLOSED); }

TEST_F(PassingIOErrorTest, InAStartThatRepairs) { ExpectEveryFaultToPass(Store::MARKED); }

TEST_F(PassingIOErrorTest, InAStartAfterACrash) { ExpectEveryFaultToPass(Store::LEFT_OPEN); }

TEST_F(PassingIOErrorTest, InAStartAfterAnUnfinishedRepair) {
  ExpectEveryFaultToPass(Store::SET_ASIDE);
}

TEST_F(PassingIOErrorTest, InAStartAfterARepairThatDiedInsideLevelDBs) {
  ExpectEveryFaultToPass(Store::SET_ASIDE_WITH_DESCRIPTOR);
}

// A wipe on a drive that lists CURRENT and LOG in lower case removes them too, though LevelDB's
// destroy, which removes only the names that it reads, leaves them: the store is gone.
TEST_F(DatabaseTest, WipeOnADriveThatListsInAnotherCaseRemovesTheStore) {
  {
    Database database;
    ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
  }
  test::LowerCaseListing listing(&leveldb::Win32::Win32Env::instance());
  test::LogCapture log;
  Database database;
  database.SetFileLayer(&listing);
  ASSERT_TRUE(database.Open(USER_ID, folder_.path(), API_URL, /*wipe_first=*/true,
                            /*create_if_missing=*/true, &open_status_, &repair_status_));
  EXPECT_EQ(UserName(database), "");
  EXPECT_THAT(log.Errors(), testing::Not(Contains(testing::HasSubstr("Failed to destroy"))));
}

// On a drive that lists CURRENT, LOCK, LOG and REPAIR in lower case and finds them by either name,
// as FAT mounted with shortname=lower does, the store is judged as on any other: a start that
// fails once on a full disk is no damage, and a repair mark is read, repaired and removed.
TEST_F(DatabaseTest, NamesListedInAnotherCaseAreThere) {
  // A disk too full for the descriptor that the next open makes, once.
  struct FullForADescriptor : test::LowerCaseListing {
    using LowerCaseListing::LowerCaseListing;
    leveldb::Status NewWritableFile(const std::string& path,
                                    leveldb::WritableFile** file) override {
      if (path.find("/MANIFEST-") == std::string::npos || refused++) {
        return target()->NewWritableFile(path, file);
      }
      *file = nullptr;
      return leveldb::Status::IOError(path, "No space left on device");
    }
    int refused = 0;
  };
  const struct {
    const char* condition;
    bool marked;     // The store holds a repair mark.
    bool full_disk;  // The first start meets a full disk.
  } rows[] = {
      {"a start after one ENOSPC on its new descriptor", false, true},
      {"a repair mark", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.condition);
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      ASSERT_TRUE(WriteUser(database, "Ada"));
    }
    if (row.marked) test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
    test::LogCapture log;
    test::LowerCaseListing listing(&leveldb::Win32::Win32Env::instance());
    FullForADescriptor full(&leveldb::Win32::Win32Env::instance());
    {
      Database database;
      database.SetFileLayer(row.full_disk ? static_cast<leveldb::Env*>(&full) : &listing);
      EXPECT_EQ(Open(&database), !row.full_disk);
      EXPECT_EQ(repair_status_.ok(), row.marked) << repair_status_.ToString();
      if (!row.full_disk) {
        EXPECT_EQ(UserName(database), "Ada");
        EXPECT_EQ(database.TakeDamageReport(), row.marked);
        if (row.marked) database.DamageReported();
      }
    }
    EXPECT_FALSE(std::filesystem::exists(path() + "/REPAIR"));
    Database database;
    database.SetFileLayer(&listing);
    ASSERT_TRUE(Open(&database));
    EXPECT_TRUE(open_status_.ok()) << open_status_.ToString();
    EXPECT_TRUE(repair_status_.IsNotSupportedError()) << repair_status_.ToString();
    EXPECT_EQ(UserName(database), "Ada");
    EXPECT_FALSE(database.TakeDamageReport());
    const std::vector<std::string> warnings = log.Lines(LogLevel::WARN);
    EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& line) {
                              return line.find("Data may have been lost") != std::string::npos;
                            }),
              row.marked ? 1 : 0);
  }
}

// Damage in a log that a crash left open is found before the lenient open, which would drop the
// damaged write and the rest of its block in silence: a read of the log that fails then fails the
// start, and the next finds the damage, repairs with every write that reads, and tells it.
TEST_F(DatabaseTest, DamageInALogLeftOpenIsNotMissedForAFailedRead) {
  struct FirstLogReadFails : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status NewSequentialFile(const std::string& path,
                                      leveldb::SequentialFile** file) override {
      if (path.ends_with(".log") && !refused) {
        refused = true;
        *file = nullptr;
        return leveldb::Status::IOError(path, "Input/output error");
      }
      return target()->NewSequentialFile(path, file);
    }
    bool refused = false;
  } disk(&leveldb::Win32::Win32Env::instance());
  const std::string damaged = "a write that is damaged";
  {
    leveldb::Options options;
    options.create_if_missing = true;
    options.env = &leveldb::Win32::Win32Env::instance();
    leveldb::DB* opened = nullptr;
    ASSERT_TRUE(leveldb::DB::Open(options, path(), &opened).ok());
    const std::unique_ptr<leveldb::DB> db(opened);
    for (const auto& [name, value] :
         {std::pair("before", "kept"), {"damaged", damaged.c_str()}, {"after", "kept"}}) {
      ASSERT_TRUE(db->Put({}, Preferences::PreferenceKey(name), value).ok());
    }
  }
  const std::vector<std::filesystem::path> logs = FilesOf(path(), ".log");
  ASSERT_EQ(logs.size(), 1u);
  std::string bytes = test::ReadFile(logs.front());
  const std::size_t at = bytes.find(damaged);
  ASSERT_NE(at, std::string::npos);
  bytes[at] = static_cast<char>(~bytes[at]);
  test::WriteFile(logs.front().string(), bytes);
  LeaveOpen(logs.front());
  {
    Database database;
    database.SetFileLayer(&disk);
    EXPECT_FALSE(Open(&database));
    EXPECT_TRUE(open_status_.IsIOError()) << open_status_.ToString();
  }
  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_TRUE(open_status_.IsCorruption()) << open_status_.ToString();
  EXPECT_TRUE(database.TakeDamageReport());
  EXPECT_EQ(database.preferences()->GetPreference("before"), "kept");
  EXPECT_EQ(database.preferences()->GetPreference("after"), "kept");
}

// A drive whose listing is stale, as a network or FUSE drive's may be, shows a file that is gone
// when it is read. A log that a start reads the size of is such a failed look, and fails the start
// as an I/O error; a table that nothing names is no file of the store's, and the start opens.
TEST_F(DatabaseTest, FileListedAndGoneIsAFailedLook) {
  // Lists one name more in the store's folder than the folder holds.
  struct StaleListing : leveldb::EnvWrapper {
    StaleListing(leveldb::Env* target, std::string folder, std::string gone)
        : EnvWrapper(target), folder(std::move(folder)), gone(std::move(gone)) {}
    leveldb::Status GetChildren(const std::string& path, std::vector<std::string>* names) override {
      const leveldb::Status status = target()->GetChildren(path, names);
      if (status.ok() && path == folder) names->push_back(gone);
      return status;
    }
    const std::string folder, gone;
  };
  const struct {
    const char* gone;
    bool opens;
  } rows[] = {
      {"000099.log", false},
      {"000099.ldb", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.gone);
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database) && WriteUser(database, "Ada"));
    }
    StaleListing listing(&leveldb::Win32::Win32Env::instance(), path(), row.gone);
    {
      Database database;
      database.SetFileLayer(&listing);
      EXPECT_EQ(Open(&database), row.opens) << open_status_.ToString();
      if (row.opens) {
        EXPECT_EQ(UserName(database), "Ada");
      } else {
        EXPECT_TRUE(open_status_.IsIOError()) << open_status_.ToString();
      }
    }
    Database database;
    ASSERT_TRUE(Open(&database)) << open_status_.ToString();
    EXPECT_EQ(UserName(database), "Ada");
  }
}

// A profile on another disk: the data folder is a link, which the store does not mind.
TEST_F(DatabaseTest, DataFolderThatIsALinkStillHoldsTheStore) {
  const std::string linked = folder_ / "linked";
  std::filesystem::create_directories(folder_ / "elsewhere");
  std::filesystem::create_directory_symlink(folder_ / "elsewhere", linked);
  {
    Database database;
    ASSERT_TRUE(database.Open(USER_ID, linked, API_URL, false, true, nullptr, nullptr));
    ASSERT_TRUE(WriteUser(database, "Ada"));
  }
  Database database;
  ASSERT_TRUE(database.Open(USER_ID, linked, API_URL, false, true, &open_status_, nullptr));
  EXPECT_TRUE(open_status_.ok()) << open_status_.ToString();
  EXPECT_EQ(UserName(database), "Ada");
}

// What another user's folder holds would be theirs to read or to replace.
TEST_F(DatabaseTest, StoreFolderOfAnotherUserIsRefused) {
  std::filesystem::create_directories(path());
  if (::chown(path().c_str(), ::geteuid() + 1, ::getegid()) != 0) {
    GTEST_SKIP() << "Only root can give a folder away.";
  }
  test::LogCapture log;
  Database database;
  EXPECT_FALSE(Open(&database));
  EXPECT_TRUE(open_status_.IsIOError()) << open_status_.ToString();
  EXPECT_THAT(log.Errors(), Contains("SYNCER Not opening DB at " + path() +
                                     ": the folder belongs to another user"));
  EXPECT_TRUE(std::filesystem::is_empty(path()));
}

// A file layer that gives each folder that it makes to another user: a folder that the first start
// makes is then judged as every later start judges it, and the store never writes there.
TEST_F(DatabaseTest, FolderThatTheFirstStartMakesIsJudgedAsLaterStartsJudgeIt) {
  struct GivingAway : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status CreateDir(const std::string& path) override {
      const leveldb::Status status = target()->CreateDir(path);
      given = ::chown(path.c_str(), ::geteuid() + 1, ::getegid()) == 0;
      return status;
    }
    bool given = false;
  } layer(&leveldb::Win32::Win32Env::instance());
  test::LogCapture log;
  for (const char* start : {"first", "later"}) {
    SCOPED_TRACE(start);
    Database database;
    database.SetFileLayer(&layer);
    const bool opened = Open(&database);
    if (!layer.given) GTEST_SKIP() << "Only root can give a folder away.";
    EXPECT_FALSE(opened);
    EXPECT_TRUE(open_status_.IsIOError()) << open_status_.ToString();
    EXPECT_TRUE(std::filesystem::is_empty(path()));
  }
  const std::string refusal =
      "SYNCER Not opening DB at " + path() + ": the folder belongs to another user";
  EXPECT_THAT(log.Errors(), testing::ElementsAre(refusal, refusal));
  EXPECT_FALSE(Database::WipeDatabase(path()));
}

// A link of the user's own in the store's place says where they keep it. The wipe empties the
// folder that it leads to, keeps both, and says that it did.
TEST_F(DatabaseTest, WipeThroughTheUsersOwnLinkEmptiesWhereItLeads) {
  const test::TempFolder elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), path());
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(WriteUser(database, "Ada"));
  }
  test::WriteFile(path() + "/lost/000003.log", "the user's data");
  test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
  EXPECT_TRUE(Database::WipeDatabase(path()));
  EXPECT_TRUE(std::filesystem::is_symlink(path()));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));

  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_EQ(UserName(database), "");
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "CURRENT"));
}

// What stands in a folder: each entry's name, its kind, and its contents or the link's target,
// with the folder's permissions first.
std::vector<std::string> Contents(const std::string& folder) {
  std::vector<std::string> contents = {test::Permissions(folder)};
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (entry.is_symlink()) {
      contents.push_back(name + " -> " + std::filesystem::read_symlink(entry.path()).string());
    } else if (entry.is_directory()) {
      contents.push_back(name + "/");
    } else {
      contents.push_back(name + ": " + test::ReadFile(entry.path()));
    }
  }
  std::sort(contents.begin() + 1, contents.end());
  return contents;
}

// A start that dies while it judges whose the folder is leaves the file that it made to learn it
// (an older build, a folder): the next start removes it, and so does a wipe, which it keeps from
// nothing. What is not the store's is kept, moved nowhere, and named.
TEST_F(DatabaseTest, WipeRemovesWhatAJudgementLeftAndNamesWhatItKeeps) {
  const struct {
    const char* arrangement;
    bool wipe;
  } rows[] = {{"a start", false}, {"a wipe", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arrangement);
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      ASSERT_TRUE(WriteUser(database, "Ada"));
    }
    test::WriteFile(path() + "/.owner-probe-Xy12Ab", "");
    std::filesystem::create_directory(path() + "/.owner-probe-Cd34Ef");
    test::WriteFile(path() + "/lost", "the user's notes");
    test::WriteFile(path() + "/notes.txt", "more of them");

    test::LogCapture log;
    if (row.wipe) {
      EXPECT_TRUE(Database::WipeDatabase(path()));
      EXPECT_THAT(log.Errors(), testing::IsEmpty());
      EXPECT_THAT(Contents(path()), testing::ElementsAre("0700", "lost: the user's notes",
                                                         "notes.txt: more of them"));
      for (const char* kept : {"lost", "notes.txt"}) {
        EXPECT_THAT(log.Lines(LogLevel::WARN),
                    Contains("Kept " + path() + "/" + kept +
                             " in the destroyed database's folder: it is not the database's"));
      }
      continue;
    }
    Database database;
    ASSERT_TRUE(Open(&database));
    EXPECT_EQ(UserName(database), "Ada");
    EXPECT_FALSE(std::filesystem::exists(path() + "/.owner-probe-Xy12Ab"));
    EXPECT_FALSE(std::filesystem::exists(path() + "/.owner-probe-Cd34Ef"));
    EXPECT_THAT(log.Lines(LogLevel::WARN),
                Contains("SYNCER Removed " + path() +
                         "/.owner-probe-Cd34Ef, left by a judgement of whose the folder is"));
  }
}

// Anyone who may write the folder chooses the names in it and what its files say: none of it
// reaches the log as it is, so none can add a line of its own. A name is met by a start and by a
// wipe, and CURRENT's text by the start that it makes repair the store.
TEST_F(DatabaseTest, NameInTheFolderForgesNoLineOfTheLog) {
  const std::string forged = ".owner-probe-a\n[forged] SYNCER Opened DB at forged";
  test::LogCapture log;
  {
    Database database;
    ASSERT_TRUE(Open(&database));
  }
  for (const char* clearing : {"a start", "a wipe"}) {
    SCOPED_TRACE(clearing);
    test::WriteFile(path() + "/" + forged, "");
    if (clearing == std::string_view("a wipe")) {
      EXPECT_TRUE(Database::WipeDatabase(path()));
    } else {
      Database database;
      ASSERT_TRUE(Open(&database));
    }
    EXPECT_FALSE(std::filesystem::exists(path() + "/" + forged));
  }
  {
    Database database;
    ASSERT_TRUE(Open(&database));
  }
  test::WriteFile(path() + "/CURRENT", "MANIFEST-000009\n[forged] SYNCER Opened DB at forged\n");
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    EXPECT_TRUE(database.TakeDamageReport());
  }
  std::vector<std::string> lines;
  for (const LogLevel level : {LogLevel::INFO, LogLevel::WARN, LogLevel::ERROR}) {
    for (const std::string& text : log.Lines(level)) {
      for (std::size_t start = 0; start != std::string::npos;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? end : end + 1;
      }
    }
  }
  for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("[forged]")) << line;
  const std::string removed = "SYNCER Removed " + path() +
                              "/.owner-probe-a\\x0a[forged] SYNCER Opened DB at forged, left by a"
                              " judgement of whose the folder is";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), removed), 2);
}

// What the store never makes is not the wipe's to remove, though it bears a name of the store's: a
// folder named as a judgement's file that holds something (anyone can make one on a drive without
// owners), and a folder inside lost/, where a repair moves only files. Starts leave the one alone
// without a word, and the wipe keeps both, names them, and succeeds.
TEST_F(DatabaseTest, WipeKeepsWhatTheStoreDidNotMakeThoughItBearsItsNames) {
  const struct {
    const char* arrangement;
    const char* folder;  // Made with a file inside.
    const char* kept;    // The folder, or lost/, as the contents show it.
  } rows[] = {
      {"a folder named as a judgement's file", ".owner-probe-AbC123", ".owner-probe-AbC123/"},
      {"a folder inside lost/", "lost/old", "lost/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arrangement);
    std::filesystem::remove_all(path());
    {
      Database database;
      ASSERT_TRUE(Open(&database));
      ASSERT_TRUE(WriteUser(database, "Ada"));
    }
    const std::string folder = path() + "/" + row.folder;
    test::WriteFile(folder + "/notes.txt", "the user's notes");
    test::WriteFile(path() + "/lost/000003.log", "set aside by a repair");

    test::LogCapture log;
    for (int start = 0; start < 2; ++start) {
      Database database;
      ASSERT_TRUE(Open(&database));
      EXPECT_EQ(UserName(database), "Ada");
    }
    EXPECT_THAT(log.Errors(), testing::IsEmpty());
    EXPECT_TRUE(Database::WipeDatabase(path()));
    EXPECT_THAT(log.Errors(), testing::IsEmpty());
    EXPECT_THAT(Contents(path()), testing::ElementsAre("0700", row.kept));
    EXPECT_THAT(Contents(folder), testing::ElementsAre(testing::_, "notes.txt: the user's notes"));
    EXPECT_THAT(log.Lines(LogLevel::WARN),
                Contains("Kept " + folder +
                         " in the destroyed database's folder: it is not the database's"));
  }
}

// A wipe that cannot look at the store's folder cannot tell that the store is gone.
TEST_F(DatabaseTest, WipeThatCannotLookAtTheFolderFails) {
  // As a disk that fails to read where the store's folder stands: the listing of the folder above
  // fails, and a stat of the store's folder answers that nothing is there.
  struct HidingTheFolder : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status GetChildren(const std::string& path, std::vector<std::string>* names) override {
      if (path == above) return leveldb::Status::IOError(path, "Input/output error");
      return target()->GetChildren(path, names);
    }
    bool FileExists(const std::string& path) override {
      return path != folder && target()->FileExists(path);
    }
    std::string above, folder;
  } layer(&leveldb::Win32::Win32Env::instance());
  layer.above = folder_.path();
  layer.folder = path();
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(WriteUser(database, "Ada"));
  }
  test::LogCapture log;
  Database database;
  database.SetFileLayer(&layer);
  database.Open(USER_ID, folder_.path(), API_URL, true, true, nullptr, nullptr);
  EXPECT_THAT(log.Errors(), Contains(testing::StartsWith("Failed to destroy the database: " +
                                                         path() + " could not be looked at: ")));
}

// A drive that keeps no modes shows the store's folder open to others however the store made it
// private, as FAT does through FUSE with umask=0 and uid= the user: each start says so.
TEST_F(DatabaseTest, FolderShownOpenAfterItWasMadePrivateIsWarnedOfAtEachStart) {
  struct KeepingNoModes : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status CreateDir(const std::string& path) override {
      const leveldb::Status status = target()->CreateDir(path);
      ::chmod(path.c_str(), 0777);
      return status;
    }
  } layer(&leveldb::Win32::Win32Env::instance());
  test::LogCapture log;
  for (const char* start : {"first", "later"}) {
    SCOPED_TRACE(start);
    Database database;
    database.SetFileLayer(&layer);
    ASSERT_TRUE(Open(&database));
  }
  const std::string warning = "SYNCER DB at " + path() +
                              " is on a drive that keeps no owners: its modes do not keep other"
                              " users out";
  const std::vector<std::string> warnings = log.Lines(LogLevel::WARN);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), warning), 2);
}

// A host run by root on a user's data folder: a folder that another user controls, itself or
// through a link, is theirs, and neither an open nor a wipe changes anything in it. A link of the
// user's own to a folder of theirs is the store's folder, and is never changed through.
TEST_F(DatabaseTest, StoreFolderThatAnotherUserControlsIsNeitherOpenedNorWiped) {
  constexpr uid_t THEIRS = 4201;
  const uid_t ours = ::geteuid();
  if (::chown(folder_.path().c_str(), THEIRS, THEIRS) != 0) {
    GTEST_SKIP() << "Only root can give a folder away.";
  }
  const struct {
    const char* arrangement;
    uid_t folder_owner;
    mode_t folder_mode;
    std::optional<uid_t> link_owner;  // Of a link in the store folder's place.
    bool opens;
  } rows[] = {
      {"another user's link to a folder of this user's", ours, 0755, THEIRS, false},
      {"this user's link to another user's folder", THEIRS, 0755, ours, false},
      {"another user's folder, closed to others", THEIRS, 0700, {}, false},
      {"this user's link to a folder of this user's", ours, 0755, ours, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arrangement);
    const test::TempFolder data, elsewhere;
    const std::string store = Database::StorePath(USER_ID, data.path(), API_URL);
    const std::string folder = row.link_owner ? elsewhere / "folder" : store;
    test::WriteFile(folder + "/LOG", "their log");
    test::WriteFile(folder + "/000005.log", "their data");
    test::WriteFile(elsewhere / "precious", "not the store's");
    std::filesystem::create_symlink(elsewhere / "precious", folder + "/CURRENT");
    ASSERT_EQ(::chmod(folder.c_str(), row.folder_mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), row.folder_owner, row.folder_owner), 0);
    if (row.link_owner) {
      std::filesystem::create_directory_symlink(folder, store);
      ASSERT_EQ(::lchown(store.c_str(), *row.link_owner, *row.link_owner), 0);
    }
    const std::vector<std::string> before = Contents(folder);

    if (row.opens) {
      std::filesystem::remove(folder + "/000005.log");
      std::filesystem::remove(folder + "/CURRENT");
      Database database;
      ASSERT_TRUE(database.Open(USER_ID, data.path(), API_URL, false, true, nullptr, nullptr));
      ASSERT_TRUE(WriteUser(database, "Ada"));
      EXPECT_TRUE(std::filesystem::exists(folder + "/CURRENT"));
      EXPECT_EQ(test::Permissions(folder), "0755");
      continue;
    }
    test::LogCapture log;
    for (const bool wipe_first : {false, true}) {
      Database database;
      EXPECT_FALSE(
          database.Open(USER_ID, data.path(), API_URL, wipe_first, true, &open_status_, nullptr));
      EXPECT_TRUE(open_status_.IsIOError()) << open_status_.ToString();
    }
    EXPECT_FALSE(Database::WipeDatabase(USER_ID, data.path(), API_URL));
    EXPECT_THAT(log.Errors(), Contains("SYNCER Not opening DB at " + store +
                                       ": the folder belongs to another user"));
    EXPECT_THAT(log.Errors(), Contains("Not destroying the database at " + store +
                                       ": the folder belongs to another user"));
    EXPECT_EQ(Contents(folder), before);
    EXPECT_EQ(std::filesystem::is_symlink(store), row.link_owner.has_value());
  }
}

// A folder that cannot be looked at is no one's own: a start and a wipe refuse it with the error
// of the look that failed, whichever it is, and change nothing there. Here another user's folder,
// with her files, on a drive that shows every entry as hers, where each look is made.
TEST_F(DatabaseTest, StoreFolderThatCannotBeLookedAtIsNeitherOpenedNorWiped) {
  constexpr uid_t THEIRS = 4201;
  struct Row {
    test::Look look;
    const char* name;
    int error;
  };
  std::vector<Row> rows;
  for (const auto& [look, name] : test::JUDGEMENT_LOOKS_) rows.push_back({look, name, EIO});
  rows.push_back({test::Look::ENTRY, "the folder's entry, a component above refused", EACCES});
  rows.push_back({test::Look::FOLDER, "the folder, its drive too full to answer", ENOSPC});
  for (const Row& row : rows) {
    const std::string refusal =
        std::string("the folder could not be looked at: ") + std::strerror(row.error);
    SCOPED_TRACE(refusal + " (" + row.name + ")");
    const test::TempFolder data;
    const std::string store = Database::StorePath(USER_ID, data.path(), API_URL);
    test::WriteFile(store + "/LOG", "her log");
    test::WriteFile(store + "/000005.log", "her data");
    if (!test::GiveToAnotherUser(data.path(), store, THEIRS)) {
      GTEST_SKIP() << "Only root can give a folder away.";
    }
    const std::vector<std::string> before = Contents(store);
    test::FuseStandIn drive(data.path(), 0);

    test::LogCapture log;
    for (const bool wipe_first : {false, true}) {
      drive.Fail(row.look, store, row.error);
      Database database;
      EXPECT_FALSE(
          database.Open(USER_ID, data.path(), API_URL, wipe_first, true, &open_status_, nullptr));
      EXPECT_TRUE(drive.failed());
      EXPECT_EQ(open_status_.ToString(), "IO error: " + store + ": " + refusal);
    }
    drive.Fail(row.look, store, row.error);
    EXPECT_FALSE(Database::WipeDatabase(store));
    EXPECT_TRUE(drive.failed());
    EXPECT_THAT(log.Errors(),
                testing::ElementsAre("SYNCER Not opening DB at " + store + ": " + refusal,
                                     "SYNCER Not opening DB at " + store + ": " + refusal,
                                     "Not destroying the database at " + store + ": " + refusal));
    EXPECT_TRUE(std::filesystem::exists(store));
    if (std::filesystem::exists(store)) {
      EXPECT_EQ(Contents(store), before);
    }
  }
}

// Whoever may write the data folder may mount FUSE in the store's place, and the program behind the
// mount answers for every file there, whatever it shows: a mount of another user's (neither the
// user nor root) is hers, and a start and a wipe refuse it. One of the user's own, or of root's,
// holds the store. So too where the process runs in a user namespace of its own, as a rootless
// container does, and the user mounted the drive outside it: there the mount shows him as he is
// outside, another number than the process's own.
TEST_F(DatabaseTest, FuseMountOfAnotherUserInTheStoresPlaceIsNeitherOpenedNorWiped) {
  const uid_t ours = ::geteuid();
  // The user outside the namespace, which makes him `ours` in it, as `unshare -Ur` makes him root.
  const uid_t outside = ours + 4202;
  const std::span<const platform::UserIdRange> initial = test::FuseStandIn::INITIAL_NAMESPACE_;
  const platform::UserIdRange own[] = {{.inside = ours, .outside = outside, .count = 1}};
  const struct {
    const char* arrangement;
    uid_t mounter;
    std::span<const platform::UserIdRange> map;
    bool opens;
  } rows[] = {
      {"mounted by another user", ours + 1, initial, false},
      {"mounted by the user", ours, initial, true},
      {"mounted by root", 0, initial, true},
      {"mounted by the user outside the namespace", outside, own, true},
      {"mounted by another user outside the namespace", outside + 1, own, false},
      {"mounted by root outside the namespace", 0, own, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arrangement);
    const test::TempFolder data;
    const std::string store = Database::StorePath(USER_ID, data.path(), API_URL);
    test::WriteFile(store + "/LOG", "her log");
    test::WriteFile(store + "/notes.txt", "her notes");
    ASSERT_EQ(::chmod(store.c_str(), 0700), 0);
    const std::vector<std::string> before = Contents(store);
    const test::FuseStandIn drive(store, row.mounter, row.map);
    test::LogCapture log;
    if (row.opens) {
      Database database;
      EXPECT_TRUE(database.Open(USER_ID, data.path(), API_URL, false, true, nullptr, nullptr));
      EXPECT_THAT(log.Errors(), testing::IsEmpty());
      continue;
    }
    for (const bool wipe_first : {false, true}) {
      Database database;
      EXPECT_FALSE(
          database.Open(USER_ID, data.path(), API_URL, wipe_first, true, &open_status_, nullptr));
      EXPECT_TRUE(open_status_.IsIOError()) << open_status_.ToString();
    }
    EXPECT_FALSE(Database::WipeDatabase(store));
    EXPECT_THAT(log.Errors(), Contains("SYNCER Not opening DB at " + store +
                                       ": the folder belongs to another user"));
    EXPECT_THAT(log.Errors(), Contains("Not destroying the database at " + store +
                                       ": the folder belongs to another user"));
    EXPECT_EQ(Contents(store), before);
  }
}

// Nothing where the user's own link in the store's place leads is nothing to remove: the wipe
// succeeds, and keeps the link, which says where the user keeps the store.
TEST_F(DatabaseTest, WipeWhereTheUsersOwnLinkLeadsNowhereSucceeds) {
  std::filesystem::create_directory_symlink(folder_ / "gone", path());
  test::LogCapture log;
  EXPECT_TRUE(Database::WipeDatabase(path()));
  EXPECT_THAT(log.Errors(), testing::IsEmpty());
  EXPECT_EQ(std::filesystem::read_symlink(path()), folder_ / "gone");
}

TEST_F(DatabaseTest, WipeFirstStartsAfresh) {
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(WriteUser(database, "Ada"));
  }
  Database database;
  ASSERT_TRUE(database.Open(USER_ID, folder_.path(), API_URL, true, true, nullptr, nullptr));
  EXPECT_EQ(UserName(database), "");
}

// A crash while the store deletes the tables that its last compaction merged leaves them, retired,
// beside the table that holds their records now; a key deleted since is in them alone. Without a
// CURRENT that names a descriptor that is there, the folder's newest descriptor that LevelDB would
// open and that the folder bears out says which tables are retired, and the repair takes none of
// them. One that is there and cannot be read fails the start, and leaves the store to the next.
TEST_F(DatabaseTest, RepairWithoutCurrentBringsBackNothingThatWasDeleted) {
  const auto key = [](int i) { return Preferences::PreferenceKey("kept " + std::to_string(i)); };
  const std::string deleted = Preferences::PreferenceKey("deleted");
  constexpr int KEYS = 8;
  std::map<std::filesystem::path, std::string> retired;
  std::pair<std::string, std::string> older_descriptor;  // Its name and bytes.
  const auto descriptor_name = [&] {
    std::string current = test::ReadFile(path() + "/CURRENT");
    current.pop_back();
    return current;
  };
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    for (int i = 0; i < KEYS / 2; ++i) ASSERT_TRUE(database.db()->Put({}, key(i), "v").ok());
    ASSERT_TRUE(database.db()->Put({}, deleted, "old").ok());
  }
  // The close has settled the writes into a table.
  for (const auto& table : FilesOf(path(), ".ldb")) retired[table] = test::ReadFile(table);
  ASSERT_EQ(retired.size(), 1u);
  older_descriptor = {descriptor_name(), test::ReadFile(path() + "/" + descriptor_name())};
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    db::WriteBatch batch;
    batch.Delete(deleted);
    ASSERT_TRUE(database.db()->Write({}, &batch).ok());
    for (int i = KEYS / 2; i < KEYS; ++i) ASSERT_TRUE(database.db()->Put({}, key(i), "v").ok());
    // The deletion, with what it deleted, is compacted away.
    ASSERT_TRUE(database.db()->CompactWhole().ok());
  }
  ASSERT_NE(descriptor_name(), older_descriptor.first);
  ASSERT_FALSE(std::filesystem::exists(path() + "/" + older_descriptor.first));
  for (const auto& [file, bytes] : retired) {
    ASSERT_FALSE(std::filesystem::exists(file));
    test::WriteFile(file.string(), bytes);  // As a crash leaves it, before it is deleted.
  }
  const test::TempFolder made;
  const std::string store = made / "store";
  std::filesystem::copy(path(), store, std::filesystem::copy_options::recursive);
  leveldb::Env& env = leveldb::Win32::Win32Env::instance();
  const auto records_of = [&](const std::string& file) {
    std::vector<std::string> records;
    db::LogReading reading;
    EXPECT_TRUE(db::ReadLog(
                    env, file,
                    [&](const leveldb::Slice& record) { records.push_back(record.ToString()); },
                    &reading)
                    .ok());
    return records;
  };
  // Under the number that the next open would give its descriptor.
  const auto write_newer_descriptor = [&](const std::vector<std::string>& records) {
    std::optional<db::Descriptor> current;
    ASSERT_TRUE(db::ReadDescriptorAt(env, path() + "/" + descriptor_name(), &current).ok());
    ASSERT_TRUE(current);
    char name[32];
    std::snprintf(name, sizeof name, "MANIFEST-%06llu",
                  static_cast<unsigned long long>(current->next_file_number));
    leveldb::WritableFile* file = nullptr;
    ASSERT_TRUE(env.NewWritableFile(path() + "/" + name, &file).ok());
    db::LogWriter writer(file);
    for (const std::string& record : records) ASSERT_TRUE(writer.Add(record).ok());
    ASSERT_TRUE(writer.Finish().ok());
  };

  // Refuses every read of a descriptor, as a failing disk does.
  struct UnreadableDescriptors : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status NewSequentialFile(const std::string& path,
                                      leveldb::SequentialFile** file) override {
      if (path.find("/MANIFEST-") == std::string::npos) {
        return target()->NewSequentialFile(path, file);
      }
      *file = nullptr;
      return leveldb::Status::IOError(path, "Input/output error");
    }
  };
  const auto flip = [&](std::size_t at) {
    std::string current = test::ReadFile(path() + "/CURRENT");
    current[at] = static_cast<char>(current[at] ^ 0x01);
    test::WriteFile(path() + "/CURRENT", current);
  };
  const struct {
    const char* condition;
    std::function<void()> inflict;
    bool descriptors_unreadable = false;
  } rows[] = {
      {"CURRENT deleted", [&] { std::filesystem::remove(path() + "/CURRENT"); }},
      {"a letter of CURRENT flipped", [&] { flip(0); }},
      {"a digit of CURRENT flipped, naming a descriptor that is not there",
       [&] { flip(test::ReadFile(path() + "/CURRENT").size() - 2); }},
      // The older one names the retired table as the store's.
      {"CURRENT deleted, an older descriptor left beside the newer",
       [&] {
         std::filesystem::remove(path() + "/CURRENT");
         test::WriteFile(path() + "/" + older_descriptor.first, older_descriptor.second);
       }},
      {"CURRENT deleted, the descriptor cannot be read",
       [&] { std::filesystem::remove(path() + "/CURRENT"); }, true},
      // An open writes its descriptor's first record, then the change that gives the next file
      // number, and only then CURRENT: one killed in between leaves a newer descriptor that LevelDB
      // would not open, and that knows of no file.
      {"CURRENT deleted, a newer descriptor that holds only its first record",
       [&] {
         const std::vector<std::string> records = records_of(path() + "/" + descriptor_name());
         write_newer_descriptor({records.front()});
         std::filesystem::remove(path() + "/CURRENT");
       }},
      // LevelDB would not open a descriptor of another comparator either; this one names the
      // retired table as the store's.
      {"CURRENT deleted, a newer descriptor of another comparator",
       [&] {
         const std::string older = made / older_descriptor.first;
         test::WriteFile(older, older_descriptor.second);
         std::vector<std::string> records = records_of(older);
         const std::string ours = "leveldb.BytewiseComparator";
         const std::size_t at = records.front().find(ours);
         ASSERT_NE(at, std::string::npos);
         records.front().replace(at, ours.size(), "leveldb.BytewiseComparatoR");
         write_newer_descriptor(records);
         std::filesystem::remove(path() + "/CURRENT");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.condition);
    std::filesystem::remove_all(path());
    std::filesystem::copy(store, path(), std::filesystem::copy_options::recursive);
    row.inflict();
    if (row.descriptors_unreadable) {
      UnreadableDescriptors disk(&leveldb::Win32::Win32Env::instance());
      Database database;
      database.SetFileLayer(&disk);
      EXPECT_FALSE(Open(&database));
      EXPECT_TRUE(repair_status_.IsIOError()) << repair_status_.ToString();
      EXPECT_FALSE(std::filesystem::exists(path() + "/lost"));
    }

    Database database;
    ASSERT_TRUE(Open(&database)) << open_status_.ToString() << "; " << repair_status_.ToString();
    EXPECT_TRUE(repair_status_.ok()) << repair_status_.ToString();
    EXPECT_TRUE(database.TakeDamageReport());
    for (int i = 0; i < KEYS; ++i) {
      std::string value;
      EXPECT_TRUE(database.db()->Get({}, key(i), &value).ok()) << i;
    }
    std::string value;
    EXPECT_TRUE(database.db()->Get({}, deleted, &value).IsNotFound()) << value;
    EXPECT_TRUE(test::IsConsistent(database));
  }
}

}  // namespace
}  // namespace syncer
