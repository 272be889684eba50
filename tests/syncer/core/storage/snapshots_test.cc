/*
 * Saves document snapshots through a Storage with a budget of 100 bytes and checks what is
 * evicted, refused, rebuilt or purged. The tests mostly call Save and then compare what the store
 * keeps about snapshots: the snapshots themselves, a metadata record for each, and a running total
 * of their sizes. The clock is moved by hand, so the save times, and with them the order of
 * eviction, are exact. Results are read back as raw keys or from the recording delegate, whose
 * metrics carry the figures behind a decision.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_storage {
namespace {

using std::chrono::microseconds;

constexpr std::int64_t BUDGET_ = 100;
constexpr std::int64_t T0_ = test::ManualClock::START_USEC_;

// A snapshot whose stored value is `size` bytes: the dom's tag and length, then the dom.
LocalDocumentSnapshot OfSize(std::size_t size) {
  // The tag and the length take one byte each only while the dom has at most 127 bytes, so the
  // size has to lie between 2 and 129. OfSize(20) holds 18 letters.
  LocalDocumentSnapshot snapshot;
  snapshot.set_dom(std::string(size - 2, 'x'));
  return snapshot;
}

class SnapshotsTest : public StorageTest {
 protected:
  // The base fixture gives the delegate to its own storage_, so budgeted_ has to be given it too
  // or Metrics would find nothing.
  SnapshotsTest() { budgeted_.set_network_delegate(&delegate_); }

  // False means that the snapshot was refused or the write failed. The "7" comes back as
  // snapshot_ms in the metrics.
  bool Save(const std::string& document_id, std::size_t size) {
    Changes changes(Changes::LOCAL);
    return budgeted_.SaveLocalDocumentSnapshot(document_id, OfSize(size), "7", &changes);
  }

  // The save times of a document's snapshots, oldest first.
  std::vector<std::int64_t> Times(const std::string& document_id) {
    LocalDocumentSnapshots snapshots;
    budgeted_.GetLocalDocumentSnapshots(document_id, &snapshots);
    // Nothing is sorted here, so a wrong order from the storage shows up in the comparisons.
    std::vector<std::int64_t> times;
    for (const LocalDocumentSnapshot& snapshot : snapshots.snapshots()) {
      times.push_back(snapshot.snapshot_time_usec());
    }
    return times;
  }

  // The total is compared as the text that is stored; "none" tells a missing key from a total of
  // 0.
  std::string Total() { return Raw(LOCAL_DOCUMENT_SNAPSHOTS_SIZE_KEY_).value_or("none"); }

  // The metrics of one info, by name of argument.
  std::vector<MetricArguments> Metrics(const std::string& name, const std::string& info) {
    std::vector<MetricArguments> found;
    for (const auto& [metric, arguments] : delegate_.metrics) {
      // The save error metric carries its text under "error", the others under "info". Matches
      // keep the order in which they were recorded, so the last one belongs to the latest save.
      const char* kind = name == "local_document_snapshot_save_error" ? "error" : "info";
      const auto it = arguments.find(kind);
      if (metric == name && it != arguments.end() && it->second == info) found.push_back(arguments);
    }
    return found;
  }

  test::ManualClock clock_;
  // Works on the same store as storage_, with its own small budget. As a member of the derived
  // class it is built after the store and the delegate and destroyed before them.
  Storage budgeted_{db_.get(), &checksum_, &local_indexes_, &presence_, BUDGET_};
};

TEST_F(SnapshotsTest, EvictsTheOldestUntilTheNewSnapshotFits) {
  ASSERT_TRUE(Save("abcAB000001", 20));
  clock_.Advance(microseconds(1));
  ASSERT_TRUE(Save("abcAB000002", 30));
  EXPECT_EQ(Total(), "50");
  // A total that counts more than is stored still decides when to evict.
  PutRaw(LOCAL_DOCUMENT_SNAPSHOTS_SIZE_KEY_, "70");
  // The stored 70 plus the new 40 makes 110, over the budget of 100, so the oldest snapshot of 20
  // goes and 90 is left. With the true total of 50 the sum would have been 90 and nothing would
  // have been evicted.
  clock_.Advance(microseconds(1));
  ASSERT_TRUE(Save("abcAB000003", 40));

  EXPECT_EQ(Total(), "90");
  EXPECT_EQ(Times("abcAB000001"), std::vector<std::int64_t>{});
  EXPECT_EQ(Times("abcAB000002"), std::vector<std::int64_t>{T0_ + 1});
  EXPECT_EQ(Times("abcAB000003"), std::vector<std::int64_t>{T0_ + 2});
  EXPECT_EQ(Keys(LOCAL_DOCUMENT_SNAPSHOTS_METADATA_PREFIX_),
            (std::vector<std::string>{LocalDocumentSnapshotMetadataKey(T0_ + 1),
                                      LocalDocumentSnapshotMetadataKey(T0_ + 2)}));
  const MetricArguments clean = {
      {"info", "storage clean"}, {"from_size", "110"}, {"to_size", "90"}, {"snapshot_ms", "7"}};
  EXPECT_EQ(Metrics("local_document_snapshot_save_info", "storage clean"),
            std::vector<MetricArguments>{clean});
  const MetricArguments saved = {
      {"info", "snapshot save"},  {"document_id", "abcAB000003"},
      {"snapshot_ms", "7"},       {"snapshot_timestamp", std::to_string(T0_ + 2)},
      {"snapshot_size", "40"},    {"storage_size", "90"},
      {"storage_capacity", "100"}};
  // Each of the three saves records this metric, so only the last one is compared.
  EXPECT_EQ(Metrics("local_document_snapshot_save_info", "snapshot save").back(), saved);
}

TEST_F(SnapshotsTest, ASnapshotOfTheWholeBudgetFitsAndOneByteMoreIsRefused) {
  const test::LogCapture log;
  EXPECT_FALSE(Save("abcAB000001", 101));
  EXPECT_EQ(log.Lines(LogLevel::WARN),
            std::vector<std::string>{"Did not save local document snapshot since snapshot size "
                                     "(101) is greater than storage capacity (100)."});
  const MetricArguments refused = {{"error", "snapshot too big"},
                                   {"snapshot_ms", "7"},
                                   {"snapshot_size", "101"},
                                   {"storage_capacity", "100"}};
  EXPECT_EQ(Metrics("local_document_snapshot_save_error", "snapshot too big"),
            std::vector<MetricArguments>{refused});
  // The refusal comes before any eviction or write, so not even a total is left behind.
  EXPECT_TRUE(Keys("local-document-snapshots").empty());

  ASSERT_TRUE(Save("abcAB000001", 100));
  EXPECT_EQ(Total(), "100");
  // The next one takes its place.
  ASSERT_TRUE(Save("abcAB000001", 100));
  // The clock has not moved, yet the second snapshot also gets T0_: 100 + 100 is over the budget,
  // so the first is evicted and its time is free again.
  EXPECT_EQ(Times("abcAB000001"), std::vector<std::int64_t>{T0_});
  EXPECT_EQ(Total(), "100");
}

TEST_F(SnapshotsTest, AMissingOrDamagedTotalIsRebuiltFromTheSnapshots) {
  for (const char* total : {"", "12x"}) {
    // The second round must not find the snapshots and metadata of the first. Keys returns a copy,
    // so deleting while looping over it does no harm.
    for (const std::string& key : Keys("local-document-snapshots")) {
      db::WriteBatch batch;
      batch.Delete(key);
      ASSERT_TRUE(db_->Write({}, &batch).ok());
    }
    // Each size is the distance from T0_, so the three snapshots take 30, 20 and 10 bytes. They
    // are put without metadata, which the save has to generate.
    const std::int64_t times[] = {T0_ - 30, T0_ - 20, T0_ - 10};
    for (const std::int64_t time : times) {
      PutRaw(LocalDocumentSnapshotKey("abcAB000001", time),
             OfSize(static_cast<std::size_t>(T0_ - time)).SerializeAsString());
    }
    // One round leaves the total missing; the other stores a text that starts with digits but is
    // not a number.
    if (*total) PutRaw(LOCAL_DOCUMENT_SNAPSHOTS_SIZE_KEY_, total);

    ASSERT_TRUE(Save("abcAB000002", 12)) << total;
    // 30 + 20 + 10 found in the store, plus the new 12, makes 72. That is within the budget, so
    // all four snapshots keep a metadata record.
    EXPECT_EQ(Total(), "72") << total;
    std::vector<std::string> metadata;
    for (const std::int64_t time : times)
      metadata.push_back(LocalDocumentSnapshotMetadataKey(time));
    metadata.push_back(LocalDocumentSnapshotMetadataKey(T0_));
    EXPECT_EQ(Keys(LOCAL_DOCUMENT_SNAPSHOTS_METADATA_PREFIX_), metadata) << total;
    LocalDocumentSnapshotMetadata first;
    ASSERT_TRUE(first.ParseFromString(*Raw(metadata[0])));
    EXPECT_EQ(first.snapshot_key(), LocalDocumentSnapshotKey("abcAB000001", T0_ - 30));
    EXPECT_EQ(first.snapshot_size(), 30);
  }
  // The delegate is not cleared between the rounds: one rebuild for each makes two.
  EXPECT_EQ(Metrics("local_document_snapshot_save_info",
                    "unable to get storage size. generating metadata.")
                .size(),
            2u);
}

TEST_F(SnapshotsTest, ReturnsADocumentsSnapshotsOldestFirstWithTheirTimes) {
  ASSERT_TRUE(Save("abcAB000001", 10));
  clock_.Advance(microseconds(5));
  ASSERT_TRUE(Save("abcAB000001", 11));
  // Saved at the same moment as another: one microsecond later.
  ASSERT_TRUE(Save("abcAB000002", 12));
  // A metadata key is made from the time alone, without the document, so two snapshots of one
  // moment would share a record. T0_ + 5 is taken, hence T0_ + 6.
  EXPECT_EQ(Times("abcAB000002"), std::vector<std::int64_t>{T0_ + 6});

  LocalDocumentSnapshots snapshots;
  budgeted_.GetLocalDocumentSnapshots("abcAB000001", &snapshots);
  ASSERT_EQ(snapshots.snapshots_size(), 2);
  EXPECT_EQ(snapshots.snapshots(0).snapshot_time_usec(), T0_);
  EXPECT_EQ(snapshots.snapshots(0).dom(), OfSize(10).dom());
  EXPECT_EQ(snapshots.snapshots(1).snapshot_time_usec(), T0_ + 5);
  EXPECT_EQ(Times("abcAB000003"), std::vector<std::int64_t>{});
}

TEST_F(SnapshotsTest, ConcurrentSavesKeepTheTotalTheSumOfWhatIsStored) {
  budgeted_.set_network_delegate(nullptr);  // The recording delegate is for one thread.
  std::vector<std::thread> savers;
  // The clock stands still and the sizes are 10 to 13 bytes, so the 800 saves compete for the same
  // times and soon have to evict. An update of the total lost between two threads would make it
  // differ from the sum.
  for (int i = 0; i < 4; ++i) {
    savers.emplace_back([this, i] {
      for (int n = 0; n < 200; ++n) EXPECT_TRUE(Save("abcAB00000" + std::to_string(i), 10 + i));
    });
  }
  for (std::thread& saver : savers) saver.join();

  std::uint64_t sum = 0;
  // The slash keeps the metadata records and the total out of the sum.
  for (const std::string& key : Keys("local-document-snapshots/")) sum += Raw(key)->size();
  EXPECT_EQ(Total(), std::to_string(sum));
  EXPECT_LE(sum, 100u);
  EXPECT_EQ(Keys(LOCAL_DOCUMENT_SNAPSHOTS_METADATA_PREFIX_).size(),
            Keys("local-document-snapshots/").size());
}

TEST_F(SnapshotsTest, AFailedWriteKeepsThePreviousSnapshots) {
  ASSERT_TRUE(Save("abcAB000001", 60));
  env_.fail_writes = true;
  // 60 + 60 is over the budget, so this save would evict the first snapshot. As the write fails,
  // neither the eviction nor a new total may show.
  EXPECT_FALSE(Save("abcAB000001", 60));
  env_.fail_writes = false;
  EXPECT_EQ(Total(), "60");
  EXPECT_EQ(Times("abcAB000001"), std::vector<std::int64_t>{T0_});
}

TEST_F(SnapshotsTest, ThePurgeDeletesEverySnapshotAndItsTotal) {
  ASSERT_TRUE(Save("abcAB000001", 20));
  ASSERT_TRUE(Save("abcAB000002", 20));
  // A snapshot that no metadata record names is left, and accounted for by the next save.
  PutRaw(LocalDocumentSnapshotKey("abcAB000003", T0_ - 1), OfSize(15).SerializeAsString());

  ASSERT_TRUE(budgeted_.DeleteLocalDocumentSnapshots());
  // The purge finds snapshots through their metadata, so the one put by hand survives it.
  EXPECT_EQ(Keys("local-document-snapshots/"),
            std::vector<std::string>{LocalDocumentSnapshotKey("abcAB000003", T0_ - 1)});
  EXPECT_TRUE(Keys(LOCAL_DOCUMENT_SNAPSHOTS_METADATA_PREFIX_).empty());
  EXPECT_EQ(Total(), "none");

  ASSERT_TRUE(Save("abcAB000001", 20));
  // With the total gone, the save rebuilds it from what is stored: the 15 bytes left over plus the
  // new 20.
  EXPECT_EQ(Total(), "35");
}

TEST_F(SnapshotsTest, WithoutANetworkDelegateSavesTheSame) {
  budgeted_.set_network_delegate(nullptr);
  ASSERT_TRUE(Save("abcAB000001", 20));
  // Both the accepted and the refused save would report a metric, so both have to cope without a
  // delegate.
  EXPECT_FALSE(Save("abcAB000001", 101));
  EXPECT_EQ(Total(), "20");
  EXPECT_TRUE(delegate_.metrics.empty());
}

}  // namespace
}  // namespace syncer::testing_storage
