// The checksum loop over real HTTP: a store that missed a frame of the websocket is brought back in
// step with the stand-in service by comparing checksums, on the manual clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "desktop/win/application/windowsapi.h"
#include "proto/api.pb.h"
#include "syncer/app/loops/checksum_loop.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"
#include "tests/standin/service.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using std::chrono::seconds;

class ChecksumRepairTest : public testing::Test {
 protected:
  ChecksumRepairTest() {
    EXPECT_TRUE(database_.Open(service_.user_id(), folder_.path(), service_.url(),
                               /*wipe_first=*/false, /*create_if_missing=*/true, nullptr, nullptr));
  }

  static standin::Service::Options OnTheManualClock() {
    standin::Service::Options options;
    options.clock = [] { return timestamp(); };
    return options;
  }
  bool Holds(const std::string& message_id) {
    return database_.storage()->Load<Message>(message_id).has_value();
  }

  test::ManualClock clock_;
  const test::TempFolder folder_;
  standin::Service service_{OnTheManualClock()};
  const std::string chat_ = service_.AddChat("Grace Hopper", 3);
  Database database_;
  testing_app::RecordingDelegate delegate_;
  WindowsAPI api_{&delegate_, service_.url(), service_.token(),
                  "",         "tuvo-test",    [](proto::api::DeviceVersion*) {}};
  Metrics metrics_;
  ChecksumLoop loop_{&api_, &database_, &delegate_, &metrics_};
};

TEST_F(ChecksumRepairTest, StoreThatMissedAFrameIsRepairedWithinTheProbeWindow) {
  proto::api::PartialRequest request;
  proto::api::SyncerResponse everything;
  ASSERT_TRUE(api_.ZeroPartial(request, &everything));
  Changes synced(Changes::NETWORK);
  ASSERT_TRUE(database_.ApplySyncerResponse(everything, &synced, Source::PARTIAL));

  // The first pass finds the store in step: one filter call, nothing to repair.
  loop_.Start();
  ASSERT_TRUE(loop_.RunNow());
  ASSERT_TRUE(service_.AwaitCount("checksum-filter", 1));
  clock_.AwaitSleepers(1);
  EXPECT_EQ(service_.Count("checksum"), 0);
  EXPECT_FALSE(database_.CompoundRecipe3ChecksumChanged());

  // Someone writes; the frame that says so never reaches the store.
  const std::string missed = service_.PostMessage(chat_, service_.user_id(), "Did you get this?");
  ASSERT_EQ(service_.TakeFrames().size(), 1u);
  EXPECT_FALSE(Holds(missed));

  // In agreement by its own lights, the loop looks again once the probe window has passed.
  for (int waited = 20; waited < 300; waited += 20) {
    clock_.Advance(seconds(20));
    clock_.AwaitSleepers(1);
  }
  EXPECT_EQ(service_.Count("checksum-filter"), 1);
  clock_.Advance(seconds(20));
  ASSERT_TRUE(service_.AwaitCount("checksum", 1));
  clock_.AwaitSleepers(1);

  EXPECT_TRUE(Holds(missed));
  const auto repairs = service_.Requests<proto::api::ChecksumRequest>("checksum");
  ASSERT_EQ(repairs.size(), 1u);
  ASSERT_EQ(repairs[0].root_data_size(), 1);
  EXPECT_EQ(repairs[0].root_data(0).root_id(), chat_);
  EXPECT_EQ(
      database_.checksum()->GetRootChecksum(chat_),
      service_.Inspect([&](const standin::World& world) { return world.RootChecksum(chat_); }));
  EXPECT_FALSE(database_.CompoundRecipe3ChecksumChanged());
}

}  // namespace
}  // namespace syncer
