/*
 * Runs the backlog loop against a fake service and a manual clock, and measures the time between
 * its first two calls. Each case has its own database and service, while the clock runs on through
 * all of them, so only differences between call times are compared.
 */
#include "syncer/app/loops/backlog_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "proto/api.pb.h"
#include "syncer/core/database/database.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using std::chrono::seconds;
using testing_app::FakeApi;
using testing_app::RecordingDelegate;

TEST(BacklogLoopTest, WaitsTheWholeSecondsThatTheServiceAsksOrAMinute) {
  // Milliseconds are cut to whole seconds towards zero: 1999 waits 1 s, while 999 and -999 wait
  // not at all. No value, or a failed call, means 60 s.
  const struct {
    std::optional<int> next_backlog_ms;  // In the first answer; later ones say nothing.
    bool fail;
    int wait_seconds;
  } cases[] = {
      {std::nullopt, false, 60}, {999, false, 0},  {-999, false, 0},
      {1999, false, 1},          {5000, true, 60},
  };
  test::ManualClock clock;
  for (const auto& c : cases) {
    const test::TempFolder folder;
    Database database;
    ASSERT_TRUE(database.Open("abcAE000001", folder.path(), "https://api.tuvo.invalid", false, true,
                              nullptr, nullptr));
    FakeApi api;
    RecordingDelegate delegate;
    api.set_answer([&c, &api](const FakeApi::Call&, google::protobuf::Message* response) {
      // The call being answered is already in the list, so the first one sees a size of 1.
      if (api.calls().size() > 1) return 200;
      if (c.fail) return 503;
      proto::api::SyncerResponse answer;
      if (c.next_backlog_ms) answer.mutable_payloads()->set_next_backlog_ms(*c.next_backlog_ms);
      response->ParsePartialFromString(answer.SerializePartialAsString());
      return 200;
    });
    BacklogLoop loop(&api, &database, &delegate);
    loop.Start();
    ASSERT_TRUE(loop.RunNow());
    ASSERT_TRUE(api.arrived.Await(1));
    if (c.wait_seconds > 0) {
      // The loop must be asleep before the clock moves, or the advance would come before its wait
      // began. Stopping one microsecond short and finding it asleep again shows that it does not
      // wake early.
      clock.AwaitSleepers(1);
      clock.Advance(seconds(c.wait_seconds) - std::chrono::microseconds(1));
      clock.AwaitSleepers(1);
      EXPECT_EQ(api.calls().size(), 1u) << c.wait_seconds;
      clock.Advance(std::chrono::microseconds(1));
    }
    // With a wait of zero the clock has not moved, so the second call has to come by itself.
    ASSERT_TRUE(api.arrived.Await(2));
    const auto calls = api.calls();
    EXPECT_EQ(calls[1].usec - calls[0].usec, c.wait_seconds * 1'000'000LL) << c.wait_seconds;
    EXPECT_EQ(calls[0].endpoint, "backlog");
    loop.Stop();
    // An answer is applied and handed over, even one that changed nothing.
    EXPECT_GE(delegate.applied_changes().size(), c.fail ? 1u : 2u);
  }
}

}  // namespace
}  // namespace syncer
