#include "syncer/core/db/db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leveldb/env.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace syncer::db {
namespace {

using testing::KilledBySignal;

class DbTest : public testing::Test {
 protected:
  DbTest() {
    options_.set_create_if_missing(true);
    options_.set_max_open_files(20);
    options_.set_bloom_filter_bits_per_key(10);
  }

  testing::AssertionResult Reopen() {
    const leveldb::Status status = Open(options_, path_, &db_);
    return testing::AssertionResult(status.ok()) << status.ToString();
  }

  static std::string ValueOf(int i) { return std::string(1000, 'a' + i % 26) + std::to_string(i); }

  bool Put(int i) { return db_->Put({}, std::to_string(i), ValueOf(i)).ok(); }

  bool Holds(int i, const ReadOptions& options = {}) {
    std::string value;
    return db_->Get(options, std::to_string(i), &value).ok() && value == ValueOf(i);
  }

  const test::TempFolder folder_;
  const std::string path_ = folder_ / "störe";
  Options options_;
  std::unique_ptr<DB> db_;
};

using DbDeathTest = DbTest;

TEST_F(DbTest, StoreIsCreatedOnlyOnRequestAndCanBeRepairedAndDestroyed) {
  EXPECT_TRUE(DestroyDB(path_, {}).ok());
  EXPECT_TRUE(Open({}, path_, &db_).IsInvalidArgument());
  EXPECT_EQ(db_, nullptr);

  ASSERT_TRUE(Reopen());
  ASSERT_TRUE(Put(1));
  db_.reset();
  test::WriteFile(path_ + "/CURRENT", "damaged");
  EXPECT_FALSE(Reopen());
  EXPECT_TRUE(RepairDB(path_, options_).ok());
  ASSERT_TRUE(Reopen());
  EXPECT_TRUE(Holds(1));

  db_.reset();
  EXPECT_TRUE(DestroyDB(path_, {}).ok());
  EXPECT_FALSE(std::filesystem::exists(path_ + "/CURRENT"));
}

TEST_F(DbTest, SnapshotDoesNotSeeALaterBatch) {
  ASSERT_TRUE(Reopen());
  options_ = {};  // The store must not depend on the caller's options living on.
  ASSERT_TRUE(Put(1));
  const Snapshot snapshot = db_->GetSnapshot();
  leveldb::WriteBatch batch;
  batch.Delete("1");
  batch.Put("2", ValueOf(2));
  ASSERT_TRUE(db_->Write({}, &batch).ok());

  ReadOptions before;
  before.set_snapshot(snapshot);
  EXPECT_TRUE(Holds(1, before) && !Holds(2, before));
  const auto iterator = db_->NewIterator({});
  iterator->SeekToFirst();
  EXPECT_TRUE(iterator->Valid() && iterator->key() == "2");
}

TEST_F(DbTest, EveryWriteThatSucceededOnAFullDiskIsKept) {
  ASSERT_TRUE(Reopen());
  std::vector<int> written;
  {
    const test::FileSizeLimit limit(100'000);
    for (int i = 0; i < 500; ++i) {
      if (Put(i)) written.push_back(i);
    }
  }
  ASSERT_THAT(written.size(), testing::AllOf(testing::Gt(0), testing::Lt(500)));
  for (int i = 500; i < 1000; ++i) {  // With room again, but behind a torn record.
    if (Put(i)) written.push_back(i);
  }

  ASSERT_TRUE(Reopen());
  for (const int i : written) ASSERT_TRUE(Holds(i)) << i;
  EXPECT_TRUE(Put(1000));
}

TEST_F(DbDeathTest, EveryWriteThatReturnedSurvivesAKill) {
  // Enough for several log files, so that the kill can find a compaction under way.
  constexpr int WRITES_ = 12'000;
  const auto write_and_die = [&] {
    ASSERT_TRUE(Reopen());
    for (int i = 0; i < WRITES_; ++i) ASSERT_TRUE(Put(i));
    std::raise(SIGKILL);
  };
  ASSERT_EXIT(write_and_die(), KilledBySignal(SIGKILL), "");

  ASSERT_TRUE(Reopen());
  for (int i = 0; i < WRITES_; ++i) ASSERT_TRUE(Holds(i)) << i;
}

TEST_F(DbDeathTest, StoreOpensAfterAKillInsideAManifestRecord) {
  // The header of a record for 100 bytes, and nothing of them.
  const std::string torn_record("\1\2\3\4\x64\0\1", 7);
  struct ManifestSpy : leveldb::EnvWrapper {
    using EnvWrapper::EnvWrapper;
    leveldb::Status NewWritableFile(const std::string& path,
                                    leveldb::WritableFile** file) override {
      const leveldb::Status status = target()->NewWritableFile(path, file);
      if (path.find("/MANIFEST") != std::string::npos) manifest = *file;
      return status;
    }
    leveldb::WritableFile* manifest = nullptr;
  };
  const auto tear_and_die = [&] {
    ManifestSpy spy(options_.env());
    options_.set_env(&spy);
    ASSERT_TRUE(Reopen() && Put(1) && spy.manifest->Append(torn_record).ok());
    std::raise(SIGKILL);
  };
  ASSERT_EXIT(tear_and_die(), KilledBySignal(SIGKILL), "");

  ASSERT_TRUE(Reopen());
  EXPECT_TRUE(Holds(1));
}

TEST_F(DbDeathTest, SecondOpenFailsAndLeavesTheFirstAlone) {
  const auto is_locked_out = [&] {
    std::unique_ptr<DB> second;
    return Open(options_, path_, &second).ToString() ==
           "IO error: " + path_ + "/LOCK: Could not lock file.";
  };
  if (!testing::internal::InDeathTestChild()) {
    ASSERT_TRUE(Reopen() && Put(1));
  }

  // In this order, because the first refusal must not have released the lock.
  EXPECT_TRUE(is_locked_out());
  EXPECT_EXIT(std::_Exit(is_locked_out() ? 0 : 1), testing::ExitedWithCode(0), "");
  EXPECT_FALSE(std::filesystem::exists(path_ + "/LOG.old"));

  EXPECT_TRUE(Put(2));
  ASSERT_TRUE(Reopen());
  EXPECT_TRUE(Holds(1) && Holds(2));
}

// Each block that a read takes from a table is checked first: a byte changed anywhere in a block
// that snappy could not shrink, and so stored as it is, is met as a corruption and observed,
// rather than read as data, or decoded into a key that its lengths no longer frame, on which
// LevelDB aborts.
TEST_F(DbTest, ByteChangedInsideABlockIsACorruption) {
  constexpr int KEYS_ = 20;
  std::minstd_rand random(5);
  std::vector<std::string> values(KEYS_);
  ASSERT_TRUE(Reopen());
  for (int i = 0; i < KEYS_; ++i) {
    for (int b = 0; b < 300; ++b) values[i] += static_cast<char>(random());
    ASSERT_TRUE(db_->Put({}, "key" + std::to_string(i), values[i]).ok());
  }
  db_.reset();  // Writes them into a table.
  std::string table;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    if (entry.path().extension() == ".ldb") table = entry.path();
  }
  ASSERT_FALSE(table.empty());
  // A newer value in a second table, so that a scan compares the keys of both.
  ASSERT_TRUE(Reopen());
  values[KEYS_ / 2] = "newer";
  ASSERT_TRUE(db_->Put({}, "key" + std::to_string(KEYS_ / 2), values[KEYS_ / 2]).ok());
  db_.reset();
  const std::string pristine = test::ReadFile(table);

  // The first four entries of the first block, which holds 4 KiB at least.
  for (std::size_t at = 0; at < 1300; at += 5) {
    SCOPED_TRACE(at);
    std::string damaged = pristine;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x08);
    db_.reset();
    test::WriteFile(table, damaged);
    ASSERT_TRUE(Reopen());
    int observed = 0;
    db_->set_corruption_observer([&](const leveldb::Status&) { ++observed; });

    bool damage_read_as_data = false;
    for (int i = 0; i < KEYS_; ++i) {
      std::string value;
      const leveldb::Status status = db_->Get({}, "key" + std::to_string(i), &value);
      if (status.ok() && value != values[i]) damage_read_as_data = true;
    }
    const auto iterator = db_->NewIterator({});
    for (iterator->SeekToFirst(); iterator->Valid(); iterator->Next()) {
      const std::string key = iterator->key().ToString();
      const int i = key.starts_with("key") ? std::atoi(key.c_str() + 3) : -1;
      if (i < 0 || i >= KEYS_ || values[i] != iterator->value()) damage_read_as_data = true;
    }
    EXPECT_FALSE(damage_read_as_data);
    EXPECT_TRUE(iterator->status().IsCorruption()) << iterator->status().ToString();
    EXPECT_GE(observed, 1);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace syncer::db
