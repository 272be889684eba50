#include "syncer/app/loops/bulk_download_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/app/loops/checksum_loop.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/database/database.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing_app::FakeApi;
using testing_app::RecordingDelegate;

TEST(BulkDownloadLoopTest, DownloadsInOrderOnceEachAndDropsWhatFailsTwice) {
  test::ManualClock clock;
  const test::TempFolder folder;
  Database database;
  ASSERT_TRUE(database.Open("abcAE000001", folder.path(), "https://api.tuvo.invalid", false, true,
                            nullptr, nullptr));
  FakeApi api;
  RecordingDelegate delegate;
  Metrics metrics;
  ChecksumLoop checksum_loop(&api, &database, &delegate, &metrics);
  BulkDownloadLoop loop(&api, &database, &delegate, &checksum_loop);

  // "/a" fails once, "/b" always; each payload holds one thread named for its URL. The log shows
  // no secret of a URL.
  const std::string b = "https://user:pw@bulk.test/b?sig=secret";
  int a_attempts = 0;
  api.set_bulk_download([&](const std::string& url, Payload* payload) {
    if (url == b || (url == "/a" && ++a_attempts == 1)) return false;
    Thread* thread = payload->add_threads();
    thread->set_id(url == "/a" ? "thrAA000001" : "thrAA000002");
    thread->set_title(url);
    return true;
  });
  // Queued while stopped: they wait for the start.
  for (const std::string& url : {std::string("/a"), b, std::string("/a"), std::string("/c")}) {
    loop.EnqueueUrl(url);
  }
  const test::LogCapture log;
  loop.Start();
  ASSERT_TRUE(loop.RunNow());
  // The pass that finds the queue empty hands over to the checksum loop, which then runs.
  ASSERT_TRUE(api.arrived.Await(1));
  loop.Stop();
  checksum_loop.Stop();

  EXPECT_THAT(api.bulk_urls(), ElementsAre("/a", "/a", b, b, "/c"));
  std::vector<std::string> bulk_warnings;
  for (const std::string& line : log.Lines(LogLevel::WARN)) {
    if (line.starts_with("BULK")) bulk_warnings.push_back(line);
  }
  EXPECT_THAT(bulk_warnings,
              ElementsAre("BULK Skipping after two attempts: https://bulk.test/b?sig=..."));
  EXPECT_EQ(database.storage()->Load<Thread>("thrAA000001")->title(), "/a");
  EXPECT_EQ(database.storage()->Load<Thread>("thrAA000002")->title(), "/c");
}

}  // namespace
}  // namespace syncer
