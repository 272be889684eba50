// The passes over the whole store or a whole kind: each writes in batches of bounded size,
// whatever the store holds, and a rebuild cut short runs again at the next start until it has
// finished once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leveldb/env.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/log_format.h"
#include "syncer/core/db/options.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/index.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/syncer/core/database/database_fixture.h"

namespace syncer::testing_database {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Enough stale records that one batch of them all would be three times the bound.
constexpr std::size_t STALE_KEY_BYTES_ = 200;
constexpr std::size_t STALE_KEYS_ = 3 * Storage::PASS_BATCH_BYTES_ / STALE_KEY_BYTES_;
// What a batch may hold beyond the bound: the records of the one object or key that took it there.
constexpr std::size_t LAST_OBJECT_BYTES_ = 4096;

// The store's file layer, which weighs every record of every log, each one write batch: the logs
// that LevelDB removes as it goes, and at the end those that are left.
class BatchScale final : public leveldb::EnvWrapper {
 public:
  BatchScale() : EnvWrapper(db::Options().env()) {}

  leveldb::Status RemoveFile(const std::string& path) override {
    if (path.ends_with(".log")) Weigh(path);
    return target()->RemoveFile(path);
  }

  // The largest batch written since the last call, the logs in `folder` included.
  std::size_t TakeLargest(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().string().ends_with(".log")) Weigh(entry.path().string());
    }
    return std::exchange(largest_, 0);
  }

 private:
  void Weigh(const std::string& path) {
    db::LogReading reading;
    EXPECT_TRUE(
        db::ReadLog(
            *target(), path,
            [&](const leveldb::Slice& record) { largest_ = std::max(largest_, record.size()); },
            &reading)
            .ok());
  }

  std::size_t largest_ = 0;
};

// The `n`th stale key under `prefix`.
std::string StaleKey(const std::string& prefix, std::size_t n) {
  std::string key = prefix + std::to_string(n);
  key.resize(STALE_KEY_BYTES_, 'x');
  return key;
}

Thread MakeThread(const std::string& id) {
  Thread thread;
  thread.set_id(id);
  thread.set_sequence(1);
  thread.set_part_checksum(7);
  thread.set_inbox_position(1);
  thread.mutable_inbox_record()->set_effective_title("plans");
  return thread;
}

class RebuildsTest : public DatabaseTest {
 protected:
  ~RebuildsTest() override { database_.reset(); }  // Before the file layer that it writes through.

  void ReopenOnScale() {
    database_.reset();
    database_ = std::make_unique<Database>();
    database_->SetFileLayer(&scale_);
    ASSERT_TRUE(database_->Open(USER_ID_, folder_.path(), API_URL_, false, true, nullptr, nullptr));
    database_->SetNetworkDelegate(&delegate_);
  }

  // STALE_KEYS_ keys under `prefix`, written in batches well inside the bound.
  void PutStale(const std::string& prefix) {
    db::WriteBatch batch;
    for (std::size_t n = 0; n < STALE_KEYS_; ++n) {
      batch.Put(StaleKey(prefix, n), "");
      if (batch.ApproximateSize() >= Storage::PASS_BATCH_BYTES_ / 4) {
        ASSERT_TRUE(database().db()->Write({}, &batch).ok());
        batch.Clear();
      }
    }
    ASSERT_TRUE(database().db()->Write({}, &batch).ok());
  }

  std::vector<std::string> Inbox() {
    std::vector<std::string> ids;
    database().LoadIndex("Thread/all", &ids);
    return ids;
  }

  BatchScale scale_;
};

TEST_F(RebuildsTest, WholePassesWriteInBoundedBatches) {
  const struct {
    const char* pass;
    // The family that the pass deletes before it derives it again.
    std::string stale_prefix;
    std::function<bool(Database&)> run;
  } cases[] = {
      {"every index entry", IndexEntriesPrefix("Stale/"),
       [](Database& database) { return database.RebuildIndexes(); }},
      {"the entries of one kind", IndexEntriesPrefix("Thread/stale/"),
       [](Database& database) { return database.RebuildIndexesForType(proto::id::THREAD); }},
      {"markers and checksums", "checksum/object/stale",
       [](Database& database) { return database.storage()->RebuildMarkersAndChecksums(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass);
    ReopenOnScale();
    ASSERT_TRUE(Write(MakeThread("thrAA000001")));
    PutStale(c.stale_prefix);
    scale_.TakeLargest(StorePath());

    ASSERT_TRUE(c.run(database()));
    EXPECT_FALSE(Has(StaleKey(c.stale_prefix, 0)));
    EXPECT_THAT(Inbox(), UnorderedElementsAre("thrAA000001"));
    EXPECT_TRUE(test::IsConsistent(database()));
    database_.reset();
    EXPECT_LE(scale_.TakeLargest(StorePath()), Storage::PASS_BATCH_BYTES_ + LAST_OBJECT_BYTES_);
  }
}

// Its first batches take the old entries away, real ones with them: until it has run again, lists
// miss what they hold.
TEST_F(RebuildsTest, RebuildCutShortRunsAgainAtTheNextStart) {
  Payload payload;
  ASSERT_TRUE(database().InitializeObjects(&payload));  // The one-shot upgrades are done.
  const Thread first = MakeThread("thrAA000001"), second = MakeThread("thrAA000002");
  ASSERT_TRUE(Write({&first, &second}));
  const std::string stale_prefix = IndexEntriesPrefix("Thread/stale/");
  PutStale(stale_prefix);
  Reopen();  // The rebuild writes into a new log, which can take its first batch and no more.
  {
    const test::FileSizeLimit full_disk(Storage::PASS_BATCH_BYTES_ * 5 / 2);
    EXPECT_FALSE(database().RebuildIndexesForType(proto::id::THREAD));
  }

  Reopen();
  ASSERT_THAT(Inbox(), IsEmpty()) << "The rebuild did not get past its first batch";
  ASSERT_TRUE(database().InitializeObjects(&payload));
  EXPECT_THAT(Inbox(), UnorderedElementsAre("thrAA000001", "thrAA000002"));
  EXPECT_FALSE(Has(StaleKey(stale_prefix, STALE_KEYS_ - 1)));
  EXPECT_EQ(Preference("unfinished_index_rebuild_THREAD"), "");
  EXPECT_TRUE(test::IsConsistent(database()));
}

// A scan ends at a read that fails as if the objects had run out: a rebuild from what it reached
// would leave the rest out of every list for good. It is left to the next start, and the start
// that met the read goes on: a read that fails at every start would otherwise stop every one.
// The rebuild is due as an upgrade that a new program brings, or as one that a start left.
TEST_F(RebuildsTest, RebuildWhoseReadFailedRunsAgainAtTheNextStart) {
  const struct {
    const char* due;
    const char* preference;
    const char* value;
  } rows[] = {
      {"an upgrade", "perform_index_upgrade_THREAD_10", ""},
      {"a rebuild left unfinished", "unfinished_index_rebuild_THREAD", "1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.due);
    std::filesystem::remove_all(StorePath());
    Reopen();
    Payload payload;
    ASSERT_TRUE(database().InitializeObjects(&payload));  // The one-shot upgrades are done.
    // Each in blocks of its own, which reading the preferences does not bring into the cache.
    Thread first = MakeThread("thrAA000001"), second = MakeThread("thrAA000002");
    first.mutable_inbox_record()->set_effective_title(std::string(8192, 'a'));
    second.mutable_inbox_record()->set_effective_title(std::string(8192, 'b'));
    ASSERT_TRUE(Write({&first, &second}));
    ASSERT_TRUE(database().db()->CompactWhole().ok());
    SetPreference(row.preference, row.value);
    testing_storage::FailingEnv failing(db::Options().env());
    database_.reset();
    database_ = std::make_unique<Database>();
    database_->SetFileLayer(&failing);
    ASSERT_TRUE(database_->Open(USER_ID_, folder_.path(), API_URL_, false, true, nullptr, nullptr));
    // What priming reads before the rebuild, so that the read that fails is the rebuild's.
    std::map<std::string, std::string> preferences;
    database().preferences()->GetAllPreferences(&preferences);

    {
      const test::LogCapture log;
      failing.failing_table_read = 1;
      payload.Clear();
      EXPECT_TRUE(database().InitializeObjects(&payload));
      ASSERT_EQ(failing.failing_table_read, 0) << "The start read nothing from a table";
      ASSERT_THAT(log.Errors(), Contains(HasSubstr("A read failed in the rebuild of index")));
    }
    EXPECT_EQ(payload.threads_size(), 2);
    EXPECT_NE(Preference("unfinished_index_rebuild_THREAD"), "");

    Reopen();
    payload.Clear();
    ASSERT_TRUE(database().InitializeObjects(&payload));
    EXPECT_THAT(Inbox(), UnorderedElementsAre("thrAA000001", "thrAA000002"));
    EXPECT_EQ(Preference("unfinished_index_rebuild_THREAD"), "");
    EXPECT_NE(Preference("perform_index_upgrade_THREAD_10"), "");
    EXPECT_TRUE(test::IsConsistent(database()));
  }
}

// A record that does not parse is damage, which a resync leaves for the repair: written back, what
// parsed of it would come back as an object that parses, and nobody would hear of it.
TEST_F(RebuildsTest, ResyncWritesBackNoRecordThatDoesNotParse) {
  User user;
  user.set_id(USER_ID_);
  user.set_first_name("Ada");
  ASSERT_TRUE(Write(user));
  std::string stored;
  ASSERT_TRUE(database().db()->Get({}, ObjectKey(USER_ID_), &stored).ok());
  const std::string damaged = stored + "\xff\xff\xff";
  Put(ObjectKey(USER_ID_), damaged);

  ASSERT_TRUE(database().ForceResyncForType(proto::id::USER));
  std::string after;
  ASSERT_TRUE(database().db()->Get({}, ObjectKey(USER_ID_), &after).ok());
  EXPECT_EQ(after, damaged);
  EXPECT_TRUE(database().TakeDamageReport());
}

}  // namespace
}  // namespace syncer::testing_database
