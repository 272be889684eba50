/*
 * Checks how recorded metrics become a request: names are validated, accepted metrics are stamped
 * with the current time, and a take moves what is pending into the caller's message. The fixture
 * pairs a hand-moved clock with the object under test, so timestamps can be compared exactly.
 * Tests record, take and then inspect the protobuf. A take empties the queue, so a later one sees
 * those metrics again only after a requeue.
 */
#include "syncer/app/services/metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "syncer/core/base/log_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps the order and any duplicates of the arguments, so comparing with Pairs checks the sequence
// too.
Pairs Arguments(const proto::metrics::Metric& metric) {
  Pairs pairs;
  for (const auto& argument : metric.arguments())
    pairs.emplace_back(argument.name(), argument.value());
  return pairs;
}

class MetricsTest : public testing::Test {
 protected:
  // Drops the result of TakePendingMetrics, so a test that must know whether anything was pending
  // calls that directly.
  proto::api::RecordMetricsRequest Take() {
    proto::api::RecordMetricsRequest taken;
    metrics_.TakePendingMetrics(&taken);
    return taken;
  }

  test::ManualClock clock_;
  Metrics metrics_;
};

TEST_F(MetricsTest, OnlyLettersDigitsAndUnderscoresMakeAName) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"save_payloads_error", true},
      {"Metric2", true},
      {"", true},
      {"two words", false},
      {"a.b", false},
      {"a-b", false},
      {"caf\xc3\xa9", false},
      {"tab\t", false},
      // Bytes that begin no UTF-8 sequence are characters too.
      {"bad\xff", false},
      {"\x80lead", false},
  };
  for (const auto& c : cases) {
    const test::LogCapture log;
    metrics_.RecordMetric(c.name);
    // Taking also drains the queue, so an accepted name is not counted again in the next case.
    EXPECT_EQ(Take().metrics_size(), c.valid ? 1 : 0) << c.name;
    if (c.valid) {
      EXPECT_THAT(log.Errors(), IsEmpty());
    } else {
      EXPECT_THAT(log.Errors(),
                  ElementsAre("Illegal character in metric name: " + ShownInTheLog(c.name)));
    }
  }
}

TEST_F(MetricsTest, MetricIsStampedNowWithItsArgumentsInOrder) {
  metrics_.RecordMetric("sidebar_pin", {{"pin", "true"}, {"object_id", "thrAA000001"}});
  clock_.Advance(std::chrono::seconds(1));
  metrics_.AddMetric(test::Parse<proto::metrics::Metric>("name: 'own' client_usec: 5"));

  const proto::api::RecordMetricsRequest taken = Take();
  ASSERT_EQ(taken.metrics_size(), 2);
  EXPECT_EQ(taken.metrics(0).name(), "sidebar_pin");
  // Arguments come out in name order here: pin was passed first, yet object_id precedes it.
  EXPECT_EQ(Arguments(taken.metrics(0)), (Pairs{{"object_id", "thrAA000001"}, {"pin", "true"}}));
  EXPECT_EQ(taken.metrics(0).client_usec(), test::ManualClock::START_USEC_);
  // The client_usec of 5 that the metric came with is replaced by the time of adding, one second
  // or 1,000,000 microseconds after the start.
  EXPECT_EQ(taken.metrics(1).client_usec(), test::ManualClock::START_USEC_ + 1'000'000);
}

TEST_F(MetricsTest, TakenMetricsCanBePutBackAndAreStampedAnew) {
  proto::api::RecordMetricsRequest taken;
  // Filled beforehand to show that a take with nothing pending returns false and still clears the
  // request it was given.
  taken.mutable_device_version()->set_version("1");
  EXPECT_FALSE(metrics_.TakePendingMetrics(&taken));
  EXPECT_EQ(taken.ByteSizeLong(), 0u);

  metrics_.RecordMetric("first");
  metrics_.RecordClientperfMetric(proto::clientperf::FOLDER_PERMALINK_END_TO_END, 2.5);
  ASSERT_TRUE(metrics_.TakePendingMetrics(&taken));
  proto::api::RecordMetricsRequest second;
  EXPECT_FALSE(metrics_.TakePendingMetrics(&second));

  clock_.Advance(std::chrono::seconds(3));
  metrics_.RequeueMetrics(taken);
  const proto::api::RecordMetricsRequest again = Take();
  ASSERT_EQ(again.metrics_size(), 1);
  EXPECT_EQ(again.metrics(0).name(), "first");
  EXPECT_EQ(again.metrics(0).client_usec(), test::ManualClock::START_USEC_ + 3'000'000);
  ASSERT_EQ(again.clientperf_metrics_size(), 1);
  EXPECT_EQ(again.clientperf_metrics(0).metric(), proto::clientperf::FOLDER_PERMALINK_END_TO_END);
  EXPECT_EQ(again.clientperf_metrics(0).time(), 2.5);
}

TEST_F(MetricsTest, NavigationIdOfTheRecordingThreadIsAdded) {
  EXPECT_EQ(metrics_.GetSourceNavActionId(), "");
  metrics_.SetSourceNavActionId("nav1");
  metrics_.RecordMetric("plain");
  // The caller's own source_nav_action_id wins over nav1 and is not added twice.
  metrics_.RecordMetric("own", {{"source_nav_action_id", "mine"}});
  // The id belongs to the thread that set it, so this one sees none. Joining at once fixes the
  // order: "elsewhere" lands at index 2, before "cleared".
  std::thread([&] {
    EXPECT_EQ(metrics_.GetSourceNavActionId(), "");
    metrics_.RecordMetric("elsewhere");
  }).join();
  metrics_.ClearSourceNavActionId();
  metrics_.RecordMetric("cleared");

  const proto::api::RecordMetricsRequest taken = Take();
  ASSERT_EQ(taken.metrics_size(), 4);
  EXPECT_EQ(Arguments(taken.metrics(0)), (Pairs{{"source_nav_action_id", "nav1"}}));
  EXPECT_EQ(Arguments(taken.metrics(1)), (Pairs{{"source_nav_action_id", "mine"}}));
  EXPECT_THAT(Arguments(taken.metrics(2)), IsEmpty());
  EXPECT_THAT(Arguments(taken.metrics(3)), IsEmpty());
}

}  // namespace
}  // namespace syncer
