/*
 * Runs the metrics loop against a fake API on a manual clock and checks when metrics are sent and
 * that none are lost on failure or stop. Metrics recorded by the test are taken by a pass, sent,
 * and put back if the send does not succeed. Before moving the clock or changing the fake's
 * answer, a test lets the loop fall asleep.
 */
#include "syncer/app/loops/metrics_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "syncer/app/services/metrics.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using std::chrono::seconds;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_app::FakeApi;

// Subtracted from call times so that the tests can speak of whole seconds since the start.
constexpr std::int64_t START_ = test::ManualClock::START_USEC_;

class MetricsLoopTest : public testing::Test {
 protected:
  std::vector<std::int64_t> CallTimes() {
    std::vector<std::int64_t> times;
    for (const FakeApi::Call& call : api_.calls())
      times.push_back((call.usec - START_) / 1'000'000);
    return times;
  }
  std::vector<std::string> SentNames(int request) {
    std::vector<std::string> names;
    const auto requests = api_.Requests<proto::api::RecordMetricsRequest>("metrics");
    for (const auto& metric : requests.at(request).metrics()) names.push_back(metric.name());
    return names;
  }
  // A sleeping loop has dealt with the last answer and set its next wake-up, so the clock can be
  // moved without racing it.
  void Settle() { clock_.AwaitSleepers(1); }

  test::ManualClock clock_;
  FakeApi api_;
  Metrics metrics_;
  // Declared last, so it is destroyed first, while the API and metrics it points to still exist.
  MetricsLoop loop_{&api_, &metrics_};
};

TEST_F(MetricsLoopTest, SendsEveryTenSecondsAndResendsWhatFailedWithWhatCameSince) {
  loop_.Start();
  ASSERT_TRUE(loop_.RunNow());
  Settle();
  EXPECT_THAT(api_.calls(), IsEmpty());

  metrics_.RecordMetric("first");
  api_.set_answer([](const FakeApi::Call&, google::protobuf::Message*) { return 500; });
  clock_.Advance(seconds(10));
  ASSERT_TRUE(api_.arrived.Await(1));
  Settle();
  // Recorded once the failed metric is back in place, which is why the second request lists
  // "first" before "second".
  metrics_.RecordMetric("second");
  api_.set_answer([](const FakeApi::Call&, google::protobuf::Message*) { return 200; });
  // After the failure at 10 seconds the next send is due 20 seconds later, at 30. This step stops
  // at 29, where there must still be one call.
  clock_.Advance(seconds(19));
  Settle();
  EXPECT_EQ(api_.calls().size(), 1u);
  clock_.Advance(seconds(1));
  ASSERT_TRUE(api_.arrived.Await(2));
  Settle();
  // Accepted: nothing is sent again.
  clock_.Advance(seconds(10));
  Settle();

  EXPECT_THAT(CallTimes(), ElementsAre(10, 30));
  EXPECT_THAT(SentNames(0), ElementsAre("first"));
  EXPECT_THAT(SentNames(1), ElementsAre("first", "second"));
  proto::api::RecordMetricsRequest left;
  EXPECT_FALSE(metrics_.TakePendingMetrics(&left));
}

TEST_F(MetricsLoopTest, StoppingDuringASendPutsTheMetricsBack) {
  metrics_.RecordMetric("pending");
  // Holding the call keeps the send open, so that Stop arrives in the middle of it. The callback
  // given to Stop makes the API stop accepting requests.
  api_.Hold();
  loop_.Start();
  ASSERT_TRUE(loop_.RunNow());
  ASSERT_TRUE(api_.arrived.Await(1));
  loop_.Stop([this] { api_.StopAcceptingRequests(); });

  proto::api::RecordMetricsRequest left;
  ASSERT_TRUE(metrics_.TakePendingMetrics(&left));
  ASSERT_EQ(left.metrics_size(), 1);
  EXPECT_EQ(left.metrics(0).name(), "pending");
}

}  // namespace
}  // namespace syncer
