// The editor's metrics, queued with the engine's own.

#include <gtest/gtest.h>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

TEST_F(HandlersTest, EditorMetricsWithValidNamesAndEveryTimingAreQueued) {
  // Clears what was queued before, so the counts below belong to this request alone.
  TakeMetrics();
  proto::handlers::RecordMetrics_Request request;
  // The space makes this name invalid. The metric is dropped without failing the request: two are
  // sent and one is queued.
  request.add_metrics()->set_name("editor opened");
  request.add_metrics()->set_name("editor_opened_2");
  // A timing has no name to be checked, so it is queued as it is.
  request.add_clientperf_metrics()->set_time(12.5);
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(Call<proto::handlers::RecordMetrics_Response>(proto::handlers::RECORD_METRICS,
                                                            request, &changes));
  proto::api::RecordMetricsRequest taken;
  handlers_->metrics()->TakePendingMetrics(&taken);
  ASSERT_EQ(taken.metrics_size(), 1);
  EXPECT_EQ(taken.metrics(0).name(), "editor_opened_2");
  EXPECT_EQ(taken.clientperf_metrics_size(), 1);
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace syncer
