/*
 * Follows the markers kept per root: fresh, safe and opened ones, and the set of destroyed ids.
 * The engine also knows in memory which roots are checksummed, so a root can count as checksummed
 * before its safe marker is stored, and the tests compare both views. A full match turns fresh
 * markers into safe ones. A failed write must leave memory as it was and be reported through
 * Changes, the log and a metric.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syncer/core/model/changes.h"
#include "syncer/core/model/network_delegate.h"
#include "tests/support/log_capture.h"
#include "tests/syncer/core/checksum/checksum_fixture.h"

namespace syncer::test_checksum {
namespace {

// Records the metrics; schedules nothing.
class MetricsDelegate : public NetworkDelegate {
 public:
  void ScheduleSavePayloads(double) override {}
  void ScheduleParcels() override {}
  void SchedulePendingParcels() override {}
  // Keeps only the first argument, as "name key=value", so the arguments must hold at least one
  // entry.
  void RecordMetric(const std::string& name, const MetricArguments& arguments) override {
    metrics.push_back(name + " " + arguments.begin()->first + "=" + arguments.begin()->second);
  }
  void RecordMetric(const std::string& name) override { metrics.push_back(name); }

  std::vector<std::string> metrics;
};

using MarkersTest = ChecksumTest;

TEST_F(MarkersTest, MarkingARootWritesItsSafeMarkerOnce) {
  // A temporary id is refused in memory as well as in the store.
  EXPECT_FALSE(checksum_->MarkRootIdChecksummed("temp:A1"));
  EXPECT_FALSE(checksum_->IsRootIdChecksummed("temp:A1"));
  EXPECT_EQ(Get(ChecksumSafeKey("temp:A1")), std::nullopt);

  EXPECT_TRUE(checksum_->MarkRootIdChecksummed(THREAD_ID_));
  EXPECT_TRUE(checksum_->IsRootIdChecksummed(THREAD_ID_));
  EXPECT_EQ(Get(ChecksumSafeKey(THREAD_ID_)), "");
  // Known in memory: nothing is written again.
  Delete(ChecksumSafeKey(THREAD_ID_));
  // The key was deleted without the engine knowing, so this answer comes from memory: the call
  // still succeeds, and the key stays missing.
  EXPECT_TRUE(checksum_->MarkRootIdChecksummed(THREAD_ID_));
  EXPECT_EQ(Get(ChecksumSafeKey(THREAD_ID_)), std::nullopt);

  // Into a batch: checksummed at once, stored when the batch is.
  db::WriteBatch batch;
  checksum_->MarkRootIdChecksummed("temp:A2", &batch);
  EXPECT_TRUE(batch.empty());
  checksum_->MarkRootIdChecksummed(OTHER_THREAD_ID_, &batch);
  EXPECT_TRUE(checksum_->IsRootIdChecksummed(OTHER_THREAD_ID_));
  EXPECT_EQ(Get(ChecksumSafeKey(OTHER_THREAD_ID_)), std::nullopt);
  Write(&batch);
  EXPECT_EQ(Get(ChecksumSafeKey(OTHER_THREAD_ID_)), "");
}

TEST_F(MarkersTest, FullMatchMakesEveryFreshRootSafe) {
  // With no fresh roots there is nothing to promote: the call succeeds, and no Changes object is
  // needed.
  EXPECT_TRUE(checksum_->MarkFreshRootIdsChecksummed(nullptr));

  for (const char* root_id : {THREAD_ID_, OTHER_THREAD_ID_}) {
    ASSERT_TRUE(db_->Put({}, ChecksumFreshKey(root_id), "").ok());
  }
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(checksum_->MarkFreshRootIdsChecksummed(&changes));
  for (const char* root_id : {THREAD_ID_, OTHER_THREAD_ID_}) {
    // The fresh marker must go; left behind, it would be promoted again at the next full match.
    EXPECT_EQ(Get(ChecksumFreshKey(root_id)), std::nullopt);
    EXPECT_EQ(Get(ChecksumSafeKey(root_id)), "");
    EXPECT_TRUE(checksum_->IsRootIdChecksummed(root_id));
  }
  EXPECT_FALSE(changes.leveldb_write_error());
}

TEST_F(MarkersTest, FailedPromotionIsReportedAndChangesNothing) {
  MetricsDelegate delegate;
  checksum_->set_network_delegate(&delegate);
  ASSERT_TRUE(db_->Put({}, ChecksumFreshKey(THREAD_ID_), "").ok());
  Changes changes(Changes::NETWORK);
  const test::LogCapture log;
  // Set only now, after the fresh marker has been put, so that there is something to promote.
  env_.set_fail(true);
  EXPECT_FALSE(checksum_->MarkFreshRootIdsChecksummed(&changes));
  EXPECT_FALSE(checksum_->MarkRootIdChecksummed(OTHER_THREAD_ID_));
  EXPECT_FALSE(checksum_->MarkRootIdOpened(OTHER_THREAD_ID_));
  // Memory may change only once the write has succeeded, or these roots would count as checksummed
  // with no marker to back them.
  EXPECT_FALSE(checksum_->IsRootIdChecksummed(THREAD_ID_));
  EXPECT_FALSE(checksum_->IsRootIdChecksummed(OTHER_THREAD_ID_));
  EXPECT_TRUE(changes.leveldb_write_error());
  // Asserted, not expected, because the next line indexes the first error.
  ASSERT_FALSE(log.Errors().empty());
  EXPECT_TRUE(log.Errors()[0].starts_with("DB write error: ")) << log.Errors()[0];
  // Three calls failed, but only one metric is recorded.
  ASSERT_EQ(delegate.metrics.size(), 1u);
  EXPECT_TRUE(delegate.metrics[0].starts_with("leveldb_write_error error_message="));
}

TEST_F(MarkersTest, LoadingTheSafeMarkersKeepsRootsMarkedInMemory) {
  ASSERT_TRUE(db_->Put({}, ChecksumSafeKey(THREAD_ID_), "").ok());
  // Never written, so OTHER_THREAD_ID_ is known only in memory. A load that replaced the set
  // instead of adding to it would lose this root.
  db::WriteBatch unwritten;
  checksum_->MarkRootIdChecksummed(OTHER_THREAD_ID_, &unwritten);
  EXPECT_TRUE(checksum_->LoadChecksummedRootIds());
  EXPECT_TRUE(checksum_->IsRootIdChecksummed(THREAD_ID_));
  EXPECT_TRUE(checksum_->IsRootIdChecksummed(OTHER_THREAD_ID_));
  EXPECT_FALSE(checksum_->IsRootIdChecksummed("thrAA000003"));
}

TEST_F(MarkersTest, OpenedAndDestroyedRoots) {
  EXPECT_FALSE(checksum_->IsRootIdOpened(THREAD_ID_));
  EXPECT_TRUE(checksum_->MarkRootIdOpened(THREAD_ID_));
  EXPECT_TRUE(checksum_->IsRootIdOpened(THREAD_ID_));
  EXPECT_FALSE(checksum_->IsRootIdOpened(OTHER_THREAD_ID_));

  // Adding {a, b} and then removing {b, c} leaves {a}. Removing c, which was never added, does no
  // harm.
  Checksum::RootIds destroy;
  destroy.Add("a");
  destroy.Add("b");
  Checksum::RootIds sync;
  sync.Add("b");
  sync.Add("c");
  checksum_->AddDestroyedRootIds(destroy);
  checksum_->RemoveDestroyedRootIds(sync);
  EXPECT_TRUE(checksum_->IsRootIdDestroyed("a"));
  EXPECT_FALSE(checksum_->IsRootIdDestroyed("b"));
  EXPECT_FALSE(checksum_->IsRootIdDestroyed("c"));
}

}  // namespace
}  // namespace syncer::test_checksum
