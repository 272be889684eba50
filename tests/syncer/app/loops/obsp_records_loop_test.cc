/*
 * Checks the upload of record headers with the whole application running, so the loop is started
 * and stopped as in real use. A test stores the rollout flag and any records in the database,
 * starts the application, and then picks this loop's calls out of those the other loops make to
 * the same fake API. Both the flag and the updater option must be on for uploads to happen.
 */
#include "syncer/app/loops/obsp_records_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "proto/rollouts.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/application.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using std::chrono::seconds;
using testing::ElementsAre;
using testing_app::FakeApi;
using testing_app::RecordingDelegate;

constexpr char ENDPOINT_[] = "update-obsp-records";

// The loop as the host reaches it: through an application built to run it.
class ObspRecordsLoopTest : public testing::Test {
 protected:
  ObspRecordsLoopTest() {
    EXPECT_TRUE(database_.Open("abcAE000001", folder_.path(), "https://api.tuvo.invalid", false,
                               true, nullptr, nullptr));
  }
  void SetFlag(bool on) {
    proto::rollouts::RolloutState flags;
    flags.set_obsp_record_syncing(on);
    Changes changes(Changes::LOCAL);
    database_.preferences()->SetRolloutState(flags, &changes);
  }
  void Start(bool use_updater) {
    application_ = std::make_unique<Application>(&api_, &database_, &delegate_,
                                                 folder_ / "resources", use_updater);
    application_->StartUpdating(/*update_inbox=*/false);
  }
  std::vector<std::int64_t> UploadTimes() {
    std::vector<std::int64_t> times;
    for (const FakeApi::Call& call : api_.calls()) {
      // The other loops call the same fake, so calls are told apart by endpoint.
      if (call.endpoint == ENDPOINT_) {
        times.push_back((call.usec - test::ManualClock::START_USEC_) / 1'000'000);
      }
    }
    return times;
  }
  // Waits until `count` uploads have come; false after a minute.
  bool AwaitUploads(std::size_t count) {
    // Arrivals are counted for all endpoints together, so one may belong to another loop. The
    // uploads are therefore counted again after each arrival.
    for (int i = 0; i < 600 && UploadTimes().size() < count; ++i) {
      if (!api_.arrived.Await(api_.arrived.count() + 1)) break;
    }
    return UploadTimes().size() >= count;
  }

  test::ManualClock clock_;
  const test::TempFolder folder_;
  Database database_;
  FakeApi api_;
  RecordingDelegate delegate_;
  // Declared last, so it is destroyed before the API, database and delegate that it was given
  // pointers to.
  std::unique_ptr<Application> application_;
};

TEST_F(ObspRecordsLoopTest, SendsAHeaderPerStoredRecordAndRetriesFailuresSooner) {
  SetFlag(true);
  // Stored as b, then a, while the request is expected to list a first: headers follow the order
  // of ids, not of writing. The second record has no update time.
  for (const char* text :
       {"id: 'sr:b' sequence: 3 record { updated_usec: 77 }", "id: 'sr:a' sequence: 2"}) {
    Changes changes(Changes::NETWORK);
    ASSERT_TRUE(database_.storage()->Write(test::Parse<OrbisphereRecord>(text), &changes));
  }
  // Fails the uploads alone, so that the other loops keep their normal pace.
  api_.set_answer([](const FakeApi::Call& call, google::protobuf::Message*) {
    return call.endpoint == ENDPOINT_ ? 503 : 200;
  });
  Start(/*use_updater=*/true);
  ASSERT_TRUE(AwaitUploads(1));
  // Every loop of the foreground sleeps: saves, parcels, pending parcels, metrics, checksums,
  // CRM records.
  clock_.AwaitSleepers(6);
  // Changed once the loops sleep, so the first upload has surely had its 503 and the retry 10
  // seconds later gets the 200.
  api_.set_answer([](const FakeApi::Call&, google::protobuf::Message*) { return 200; });
  clock_.Advance(seconds(10));
  ASSERT_TRUE(AwaitUploads(2));

  EXPECT_THAT(UploadTimes(), ElementsAre(0, 10));
  const auto request = api_.Requests<proto::api::UpdateObspRecordsRequest>(ENDPOINT_)[0];
  ASSERT_EQ(request.record_headers_size(), 2);
  EXPECT_EQ(request.record_headers(0).id(), "sr:a");
  EXPECT_EQ(request.record_headers(0).sequence(), 2);
  // A record without an update time still sends the field, set explicitly to 0, rather than
  // leaving it out.
  EXPECT_TRUE(request.record_headers(0).has_updated_usec());
  EXPECT_EQ(request.record_headers(0).updated_usec(), 0);
  EXPECT_EQ(request.record_headers(1).updated_usec(), 77);
  application_->StopUpdating(false, false);
}

TEST_F(ObspRecordsLoopTest, NothingIsSentWithTheFlagOffOrWithoutTheUpdater) {
  // Each row switches off one of the two conditions, which shows that either alone is enough to
  // prevent uploads.
  const struct {
    bool flag;
    bool use_updater;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    SetFlag(c.flag);
    Start(c.use_updater);
    // Two minutes of the other loops' passes.
    for (int i = 0; i < 12; ++i) {
      // Twelve steps of 10 seconds make the two minutes. Waiting for a sleeper before each step
      // lets loops run between steps instead of jumping over their due times.
      clock_.AwaitSleepers(1);
      clock_.Advance(seconds(10));
    }
    application_->StopUpdating(false, false);
    // Start builds the new application before it lets go of the old one, so without this reset two
    // would exist at once over the same database.
    application_.reset();
    // The fake is shared by both rows, so its calls add up. The flag in the message tells which
    // row failed.
    EXPECT_TRUE(UploadTimes().empty()) << c.flag;
  }
}

}  // namespace
}  // namespace syncer
