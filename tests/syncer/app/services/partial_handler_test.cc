/*
 * Tests a handler that fetches pages for a user action and lets callers naming the same action
 * wait on one run. The fixture scripts the service's pages, and the handler applies each through
 * the fixture before asking for the next. Success, failure, refusal, timeout and stop are told
 * apart by the callers' results, the metrics, the request count and a stored preference. Tests
 * stop the handler before counting, so its workers add nothing afterwards.
 */
#include "syncer/app/services/partial_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "proto/api.pb.h"
#include "syncer/core/state/preferences.h"
#include "tests/support/log_capture.h"
#include "tests/syncer/app/services/fetcher_fixture.h"

namespace syncer {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class PartialHandlerTest : public testing_app::FetcherTest {
 protected:
  PartialHandlerTest() {
    more_.set_more_data(true);
    last_.set_more_data(false);
  }
  // Before the fixture, which is the workers' context, begins to go.
  void TearDown() override {
    api_.StopAcceptingRequests();
    handler_.Stop();
  }

  // A missing preference reads as an empty string, so tests can compare against "" to show that
  // nothing was stored.
  std::string FirstResponseMarker() {
    return database_.preferences()
        ->GetPreference("update_inbox_first_response_complete")
        .value_or("");
  }

  proto::api::SyncerResponse more_;
  proto::api::SyncerResponse last_;
  PartialHandler handler_{this, &metrics_};
};

TEST_F(PartialHandlerTest, StoppedHandlerRefusesAtOnce) {
  test::LogCapture log;
  handler_.Stop();
  EXPECT_FALSE(handler_.Await(true, "act1", 60));
  EXPECT_THAT(api_.calls(), IsEmpty());
  EXPECT_THAT(TakeMetrics(), IsEmpty());
  EXPECT_THAT(log.Lines(LogLevel::WARN),
              Contains(HasSubstr("Skipping partial because PartialHandler is stopped.")));

  // The same action id works after a restart, so the earlier refusal left nothing registered under
  // it.
  handler_.Start();
  AnswerWith({&last_});
  EXPECT_TRUE(handler_.Await(true, "act1", 60));
}

TEST_F(PartialHandlerTest, CallersOfOneActionShareItsPages) {
  AnswerWith({&more_, &more_, &last_});
  api_.Hold();
  auto first = std::async(std::launch::async, [&] { return handler_.Await(true, "act1", 60); });
  ASSERT_TRUE(api_.arrived.Await(1));
  auto second = std::async(std::launch::async, [&] { return handler_.Await(false, "act1", 60); });
  // Waits until both callers are asleep on the clock. Released earlier, the run could finish
  // before the second caller joined it.
  clock_.AwaitSleepers(2);
  api_.Release();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(FirstResponseMarker(), "1");
  // Waits for all three pages, so that stopping cannot cut the run short before its requests are
  // counted.
  ASSERT_TRUE(applied.Await(3));
  handler_.Stop();
  const auto requests = api_.Requests<proto::api::PartialRequest>("zero-partial");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].has_user_action_sequence());
  EXPECT_EQ(requests[1].user_action_sequence(), 1);
  EXPECT_EQ(requests[2].user_action_sequence(), 2);
  for (const auto& request : requests) {
    EXPECT_TRUE(request.user_initiated());  // The flag of the caller that started it.
    EXPECT_EQ(request.user_action_id(), "act1");
  }
}

TEST_F(PartialHandlerTest, RecordsEachPageAndTheEnd) {
  AnswerWith({&more_, &last_});
  EXPECT_TRUE(handler_.Await(false, "act2", 60));
  ASSERT_TRUE(applied.Await(2));
  handler_.Stop();
  // The first page is recorded as sequence 0, although its request leaves the number unset. The
  // closing metric repeats the number of the last page, here 1.
  EXPECT_THAT(TakeMetrics(),
              ElementsAre("partial_v1 user_action_id=act2 user_action_sequence=0",
                          "partial_v1 user_action_id=act2 user_action_sequence=1",
                          "partial_v1_complete user_action_id=act2 user_action_sequence=1"));
}

TEST_F(PartialHandlerTest, OnePageWithoutMoreStoresNoMarker) {
  AnswerWith({&last_});
  EXPECT_TRUE(handler_.Await(false, "act3", 60));
  // The load succeeds but the marker stays unset; it is stored in the run above, where more pages
  // followed the first.
  EXPECT_EQ(FirstResponseMarker(), "");
}

// A refused page must not let the next one carry the checkpoint past it.
TEST_F(PartialHandlerTest, RefusedPageEndsTheRunAsFailed) {
  refuse_ = true;
  AnswerWith({&more_, &last_});
  EXPECT_FALSE(handler_.Await(false, "act4", 60));
  handler_.Stop();
  // The second answer is never requested, because the run ends at the refused page.
  EXPECT_EQ(api_.calls().size(), 1u);
  EXPECT_EQ(FirstResponseMarker(), "");
}

TEST_F(PartialHandlerTest, FailedExchangeFailsEveryCaller) {
  api_.set_answer(
      [](const testing_app::FakeApi::Call&, google::protobuf::Message*) { return 500; });
  EXPECT_FALSE(handler_.Await(false, "act5", 60));
  handler_.Stop();
  // One failed exchange yields both a failure and a timeout metric, though the clock never moves.
  // The timeout names the action alone, without a sequence.
  EXPECT_THAT(TakeMetrics(),
              ElementsAre("partial_v1 user_action_id=act5 user_action_sequence=0",
                          "partial_v1_failure user_action_id=act5 user_action_sequence=0",
                          "partial_v1_timeout user_action_id=act5"));
}

TEST_F(PartialHandlerTest, CallerThatTimesOutFailsTheRequestForAll) {
  AnswerWith({&more_, &last_});
  api_.Hold();
  auto waiting = std::async(std::launch::async, [&] { return handler_.Await(false, "act6", 5); });
  // The caller must be asleep before the clock moves. Advanced sooner, its 5 seconds would start
  // from the later time and it would never wake.
  clock_.AwaitSleepers(1);
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(handler_.Await(false, "act6", 0));  // Still registered, and failed.
  api_.Release();
}

TEST_F(PartialHandlerTest, StopCancelsAHangingExchange) {
  api_.Hold();
  auto waiting = std::async(std::launch::async, [&] { return handler_.Await(false, "act7", 60); });
  // Ensures that the stop meets an exchange in progress and not a run that has yet to send
  // anything.
  ASSERT_TRUE(api_.arrived.Await(1));
  api_.StopAcceptingRequests();
  handler_.Stop();
  EXPECT_FALSE(waiting.get());
  EXPECT_THAT(applied_roots(), IsEmpty());
}

}  // namespace
}  // namespace syncer
