#include "syncer/core/database/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leveldb/env.h>

#include <csignal>
#include <filesystem>

#include "proto/syncer.pb.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"
#include "syncer/leveldb_env/env.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"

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

// The repair is tried whatever the first error was; LevelDB's makes an empty store of nothing.
TEST_F(DatabaseTest, MissingStoreIsRepairedOnce) {
  Database database;
  const bool opened = Open(&database, /*create_if_missing=*/false);
  EXPECT_TRUE(open_status_.IsInvalidArgument()) << open_status_.ToString();
  EXPECT_FALSE(repair_status_.IsNotSupportedError());
  EXPECT_EQ(opened, repair_status_.ok());
}

TEST_F(DatabaseTest, RepairThatFailsIsReported) {
  test::WriteFile(folder_ / "file", "");
  test::LogCapture log;
  Database database;
  // A store path below a file: nothing can be made there.
  EXPECT_FALSE(database.Open(USER_ID, folder_ / "file", API_URL, false, false, &open_status_,
                             &repair_status_));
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

// The log's writer lays zeros ahead of its data, so that a death inside a write leaves a torn
// record followed by zeros: no damage, but the end of a write that never returned.
TEST_F(DatabaseDeathTest, StoreOpensAsItIsAfterADeathInsideALogRecord) {
  // The header of a record for 100 bytes, and 3 of them.
  const std::string torn_record("\1\2\3\4\x64\0\1abc", 10);
  struct LogSpy : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status NewWritableFile(const std::string& path,
                                    leveldb::WritableFile** file) override {
      const leveldb::Status status = target()->NewWritableFile(path, file);
      if (path.ends_with(".log")) log = *file;
      return status;
    }
    leveldb::WritableFile* log = nullptr;
  };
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

TEST_F(DatabaseTest, WipeRemovesWhatARepairLeftBeside) {
  {
    Database database;
    ASSERT_TRUE(Open(&database));
    ASSERT_TRUE(WriteUser(database, "Ada"));
  }
  test::WriteFile(path() + "/lost/000003.log", "the user's data");
  test::WriteFile(path() + "/REPAIR", "Corruption: bad block");
  EXPECT_TRUE(Database::WipeDatabase(USER_ID, folder_.path(), API_URL));
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_TRUE(Database::WipeDatabase(path()));  // Nothing there: nothing to fail.

  Database database;
  ASSERT_TRUE(Open(&database));
  EXPECT_EQ(UserName(database), "");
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

}  // namespace
}  // namespace syncer
