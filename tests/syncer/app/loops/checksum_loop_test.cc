#include "syncer/app/loops/checksum_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/keys.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using std::chrono::seconds;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_app::FakeApi;
using testing_app::RecordingDelegate;

constexpr char THREAD_ID_[] = "thrAA000001";
constexpr char FOLDER_ID_[] = "fldAO000002";
constexpr std::int64_t START_ = test::ManualClock::START_USEC_;

// The loop over a real store whose roots' checksums the test writes; the service answers each
// endpoint as the test says.
class ChecksumLoopTest : public testing::Test {
 protected:
  ChecksumLoopTest() {
    EXPECT_TRUE(database_.Open("abcAE000001", folder_.path(), "https://api.tuvo.invalid",
                               /*wipe_first=*/false, /*create_if_missing=*/true, nullptr, nullptr));
    PutRoot(THREAD_ID_, 0x0f);
    PutRoot(FOLDER_ID_, 0xf0);
    api_.set_answer([this](const FakeApi::Call& call, google::protobuf::Message* response) {
      const std::lock_guard lock(mutex_);
      std::vector<proto::api::SyncerResponse>& queue = answers_[call.endpoint];
      if (queue.empty()) return 500;
      response->CopyFrom(queue.front());
      queue.erase(queue.begin());
      return 200;
    });
  }

  void PutRoot(const std::string& id, std::uint64_t hash) {
    ChecksumValue value;
    value.set_hash(hash);
    ASSERT_TRUE(
        database_.db()->Put({}, ChecksumRootKey(id), value.SerializePartialAsString()).ok());
  }
  void Answer(const std::string& endpoint, const std::string& text) {
    const std::lock_guard lock(mutex_);
    answers_[endpoint].push_back(test::Parse<proto::api::SyncerResponse>(text));
  }
  // Runs one pass, and waits until the loop sleeps towards the next.
  void StartAndRun(int calls) {
    loop_.Start();
    ASSERT_TRUE(loop_.RunNow());
    ASSERT_TRUE(api_.arrived.Await(calls));
    clock_.AwaitSleepers(1);
  }
  void AdvanceTo(int seconds_since_start, int calls) {
    clock_.Advance(
        std::chrono::microseconds(START_ + seconds_since_start * 1'000'000LL - clock_.Now()));
    ASSERT_TRUE(api_.arrived.Await(calls));
    clock_.AwaitSleepers(1);
  }
  // Each call as "endpoint@seconds".
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const FakeApi::Call& call : api_.calls()) {
      calls.push_back(call.endpoint + "@" + std::to_string((call.usec - START_) / 1'000'000));
    }
    return calls;
  }
  std::vector<proto::api::ChecksumRequest> Requests(const std::string& endpoint) {
    return api_.Requests<proto::api::ChecksumRequest>(endpoint);
  }
  // Each metric as "name arg=value ...".
  std::vector<std::string> Metrics() {
    proto::api::RecordMetricsRequest request;
    metrics_.TakePendingMetrics(&request);
    std::vector<std::string> out;
    for (const proto::metrics::Metric& metric : request.metrics()) {
      std::string text = metric.name();
      for (const auto& argument : metric.arguments()) {
        text += " " + argument.name() + "=" + argument.value();
      }
      out.push_back(text);
    }
    return out;
  }

  test::ManualClock clock_;
  const test::TempFolder folder_;
  Database database_;
  FakeApi api_;
  RecordingDelegate delegate_;
  syncer::Metrics metrics_;
  std::mutex mutex_;
  std::map<std::string, std::vector<proto::api::SyncerResponse>> answers_;
  ChecksumLoop loop_{&api_, &database_, &delegate_, &metrics_};
};

TEST_F(ChecksumLoopTest, MismatchIsRepairedThenProbedAgainAgainstTheFilterBase) {
  // The folder differs; the repair brings the service's compound, which the store now matches.
  Answer("checksum-filter",
         "filter_base_checksum_found: true next_filter_base_checksum: 77 "
         "root_ids_to_sync: 'fldAO000002'");
  Answer("checksum",
         "compound_recipe3_checksum: 255 "
         "checksum_probes { root_id: 'thrAA000001' checksum: 15 source: 'a' } "
         "checksum_probes { root_id: 'fldAO000002' checksum: 1 source: 'b' } "
         "checksum_probes { root_id: 'thrAA000009' checksum: 1 source: 'c' } "
         "checksum_probes { root_id: '?' checksum: 1 source: 'd' }");
  StartAndRun(2);
  EXPECT_THAT(Calls(), ElementsAre("checksum-filter@0", "checksum@0"));
  const proto::api::ChecksumRequest filter = Requests("checksum-filter")[0];
  EXPECT_FALSE(filter.has_filter_base_checksum());
  ASSERT_EQ(filter.root_data_size(), 2);
  ASSERT_EQ(Requests("checksum")[0].root_data_size(), 1);
  EXPECT_EQ(Requests("checksum")[0].root_data(0).root_id(), FOLDER_ID_);
  EXPECT_FALSE(database_.CompoundRecipe3ChecksumChanged());
  EXPECT_THAT(
      Metrics(),
      ElementsAre("checksum_probe_pass root_id=thrAA000001 source=a type=THREAD",
                  "checksum_probe_fail root_id=fldAO000002 source=b type=FOLDER",
                  "checksum_probe_skip reason=failed root_id=thrAA000009 source=c "
                  "type=THREAD",
                  "checksum_probe_skip reason=failed root_id=? source=d type=", "checksum_match"));

  // In agreement, every 20 s records a match. A mismatch that follows a match waits out 300 s.
  AdvanceTo(20, 2);
  EXPECT_THAT(Metrics(), ElementsAre("checksum_match"));
  PutRoot(THREAD_ID_, 0x0e);
  Answer("checksum-filter", "filter_base_checksum_found: true compound_recipe3_checksum: 254");
  for (int at = 40; at < 320; at += 20) AdvanceTo(at, 2);
  EXPECT_THAT(Metrics(), IsEmpty());
  AdvanceTo(320, 3);
  EXPECT_THAT(Calls(), ElementsAre("checksum-filter@0", "checksum@0", "checksum-filter@320"));
  // Only the root that moved since the base goes.
  const proto::api::ChecksumRequest against_base = Requests("checksum-filter")[1];
  EXPECT_EQ(against_base.filter_base_checksum(), 77u);
  ASSERT_EQ(against_base.root_data_size(), 1);
  EXPECT_EQ(against_base.root_data(0).root_id(), THREAD_ID_);
  EXPECT_EQ(against_base.root_data(0).checksum(), 0x0eu);
}

TEST_F(ChecksumLoopTest, UnknownBaseResendsEverythingAndDestroyedRootsForgetTheBase) {
  Answer("checksum-filter",
         "filter_base_checksum_found: true next_filter_base_checksum: 5 "
         "root_ids_to_destroy: 'fldAO000002'");
  // A destroyed root, with the store still differing: the next pass goes at once, without base.
  Answer("checksum-filter", "filter_base_checksum_found: false");
  Answer("checksum-filter",
         "filter_base_checksum_found: true next_filter_base_checksum: 6 "
         "compound_recipe3_checksum_dirty: true");
  Answer("checksum-filter", "filter_base_checksum_found: true");
  StartAndRun(3);
  EXPECT_THAT(Calls(), ElementsAre("checksum-filter@0", "checksum-filter@0", "checksum-filter@0"));
  const std::vector<proto::api::ChecksumRequest> sent = Requests("checksum-filter");
  EXPECT_FALSE(sent[1].has_filter_base_checksum());
  EXPECT_FALSE(sent[2].has_filter_base_checksum());
  // The destroyed folder no longer takes part.
  ASSERT_EQ(sent[2].root_data_size(), 1);
  EXPECT_EQ(sent[2].root_data(0).root_id(), THREAD_ID_);
  // A service whose compound is dirty is not an error; the next try is in 10 s.
  EXPECT_THAT(Metrics(), IsEmpty());
  AdvanceTo(10, 4);
  // The base of the last answer holds, and nothing moved since.
  EXPECT_EQ(Requests("checksum-filter")[3].filter_base_checksum(), 6u);
  EXPECT_EQ(Requests("checksum-filter")[3].root_data_size(), 0);
  // This time the service names nothing, and is not dirty: an error, and again in 10 s.
  EXPECT_THAT(Metrics(), ElementsAre("checksum_loop loop_type=zero"));
  AdvanceTo(20, 5);
}

TEST_F(ChecksumLoopTest, RepeatedResultsSlowTheLoopAndFailuresWait) {
  for (int i = 0; i < 3; ++i) {
    Answer("checksum-filter", "filter_base_checksum_found: true root_ids_to_sync: 'thrAA000001'");
    Answer("checksum", "");
  }
  // The first pass sets the reference, the second repeats it; a failed call waits 20 s.
  StartAndRun(4);
  EXPECT_THAT(Metrics(), ElementsAre("checksum_loop loop_type=mismatch"));
  AdvanceTo(20, 6);
  EXPECT_THAT(Metrics(), ElementsAre("checksum_loop loop_type=mismatch"));
  AdvanceTo(40, 7);
  AdvanceTo(60, 8);
  EXPECT_THAT(Calls(), ElementsAre("checksum-filter@0", "checksum@0", "checksum-filter@0",
                                   "checksum@0", "checksum-filter@20", "checksum@20",
                                   "checksum-filter@40", "checksum-filter@60"));
}

TEST_F(ChecksumLoopTest, LoadObjectStatesRideAlongForTenMinutes) {
  const std::string sync = "filter_base_checksum_found: true root_ids_to_sync: 'thrAA000001'";
  Answer("checksum-filter", sync);
  Answer("checksum",
         "load_object_states { id: 'thrAA000001' user_action_sequence: 4 }"
         "load_object_states { id: 'fldAO000002' user_action_sequence: 1 }");
  Answer("checksum-filter", sync);
  Answer("checksum", "load_object_ids_to_delete: 'fldAO000002'");
  StartAndRun(4);
  // The second pass carried the thread's state; the folder's ended with its answer.
  EXPECT_EQ(Requests("checksum")[1].root_data(0).user_action_sequence(), 5);
  for (int at = 20; at <= 620; at += 20) {
    Answer("checksum-filter", sync);
    Answer("checksum", "");
    AdvanceTo(at, 4 + 2 * (at / 20));
  }
  // Passes at 0, 0, then every 20 s: exactly 600 s after it came, the state still rides; at
  // 620 s it does not.
  const std::vector<proto::api::ChecksumRequest> requests = Requests("checksum");
  ASSERT_EQ(requests.size(), 33u);
  EXPECT_EQ(requests[31].root_data(0).user_action_sequence(), 5);
  EXPECT_FALSE(requests[32].root_data(0).has_user_action_sequence());
}

}  // namespace
}  // namespace syncer
