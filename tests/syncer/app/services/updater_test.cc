#include "syncer/app/services/updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "proto/api.pb.h"
#include "tests/syncer/app/services/fetcher_fixture.h"

namespace syncer {
namespace {

class UpdaterTest : public testing_app::FetcherTest {
 protected:
  UpdaterTest() {
    more_.set_more_data(true);
    last_.set_more_data(false);
  }
  ~UpdaterTest() override {
    api_.StopAcceptingRequests();
    updater_.Stop();
  }
  std::vector<proto::api::UpdateRequest> Sent() {
    return api_.Requests<proto::api::UpdateRequest>("zero-update");
  }

  proto::api::SyncerResponse more_;
  proto::api::SyncerResponse last_;
  UpdaterImpl updater_{this, &metrics_};
};

TEST_F(UpdaterTest, StoppedUpdaterRefusesUntilResumed) {
  AnswerWith({&last_});
  updater_.Stop();
  EXPECT_FALSE(updater_.Update({{"thrAA000001", ""}}, 15));
  EXPECT_TRUE(api_.calls().empty());
  updater_.Resume();
  EXPECT_TRUE(updater_.Update({{"thrAA000001", ""}}, 15));
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_FALSE(Sent()[0].has_id());  // The map changes nothing in the request.
}

TEST_F(UpdaterTest, MoreDataSendsTheSameRequestAgain) {
  AnswerWith({&more_, &last_});
  EXPECT_TRUE(updater_.Update({}, 15));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].SerializePartialAsString(), sent[1].SerializePartialAsString());
  EXPECT_EQ(TakeMetrics(), std::vector<std::string>{"update_complete"});
}

// A refused page must not let the next one carry the checkpoint past it.
TEST_F(UpdaterTest, RefusedPageEndsTheBatchAsFailed) {
  refuse_ = true;
  AnswerWith({&more_, &last_});
  EXPECT_FALSE(updater_.Update({}, 15));
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(UpdaterTest, CallerThatTimesOutGetsFalse) {
  AnswerWith({&last_});
  api_.Hold();
  auto waiting = std::async(std::launch::async, [&] { return updater_.Update({}, 5); });
  ASSERT_TRUE(api_.arrived.Await(1));
  clock_.AwaitSleepers(1);
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_FALSE(waiting.get());
  api_.Release();
}

TEST_F(UpdaterTest, StopEndsAPacingBatchWithoutFetching) {
  AnswerWith({&last_});
  api_.Hold();
  auto first = std::async(std::launch::async, [&] { return updater_.Update({}, 15); });
  ASSERT_TRUE(api_.arrived.Await(1));
  auto second = std::async(std::launch::async, [&] { return updater_.Update({}, 15); });
  clock_.AwaitSleepers(3);  // Two callers, and the second batch's pacing wait.
  // The stop ends the pacing batch before the fetch in flight ends: that end would otherwise let
  // the batch go on to fetch.
  std::thread stopper([&] { updater_.Stop(); });
  EXPECT_FALSE(second.get());
  api_.StopAcceptingRequests();
  stopper.join();
  EXPECT_FALSE(first.get());
  EXPECT_EQ(api_.calls().size(), 1u);
  EXPECT_EQ(TakeMetrics(), std::vector<std::string>{"update_failure"});
}

}  // namespace
}  // namespace syncer
