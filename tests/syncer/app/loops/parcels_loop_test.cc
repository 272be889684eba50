/*
 * Checks how long the loop that downloads parcels waits after each kind of outcome. A test writes
 * a wanted parcel straight into the store, the loop finds it, asks the fake API for it and saves
 * the answer, which clears the want and is reported to the delegate. The expected waits are a
 * minute when nothing is wanted or the answer lacks the parcel, ten seconds when the request or
 * the write fails, and none after a successful fetch.
 */
#include "syncer/app/loops/parcels_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using std::chrono::seconds;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_app::FakeApi;
using testing_app::RecordingDelegate;

constexpr std::int64_t START_ = test::ManualClock::START_USEC_;
constexpr Parcel_Type THUMBNAIL_ = Parcel_Type_THUMBNAIL;

class ParcelsLoopTest : public testing::Test {
 protected:
  ParcelsLoopTest() {
    EXPECT_TRUE(database_.Open("abcAE000001", folder_.path(), "https://api.tuvo.invalid",
                               /*wipe_first=*/false, /*create_if_missing=*/true, nullptr, nullptr));
  }

  // Records that the store wants the thumbnail of `document_id` at version 10.
  void Want(const std::string& document_id) {
    Parcel parcel;
    parcel.set_type(THUMBNAIL_);
    parcel.set_key(document_id);
    parcel.set_version("10");
    db::WriteBatch batch;
    // The database key repeats the type, id and version held in the parcel, so the two must agree.
    batch.Put(ParcelDownloadKey(THUMBNAIL_, document_id, "10"), parcel.SerializePartialAsString());
    ASSERT_TRUE(database_.storage()->db()->Write({}, &batch).ok());
  }
  // Answers get-parcels with every parcel asked for, or fails it.
  void Answer(bool up, std::size_t size = 3) {
    // Captured by value, because the handler is called long after this function has returned.
    api_.set_answer([up, size](const FakeApi::Call& call, google::protobuf::Message* response) {
      if (!up) return 503;
      proto::api::GetParcelsRequest request;
      request.ParsePartialFromString(call.request);
      proto::api::SyncerResponse answer;
      // Works on a copy of each requested parcel, so the answer keeps its type, key and version
      // and gains `size` bytes of data.
      for (Parcel parcel : request.parcels()) {
        parcel.set_data(std::string(size, 'p'));
        *answer.mutable_payloads()->add_parcels() = parcel;
      }
      // The response is known here only as a general message, so the typed answer is passed over
      // in serialized form.
      response->ParsePartialFromString(answer.SerializePartialAsString());
      return 200;
    });
  }
  std::vector<std::int64_t> CallTimes() {
    std::vector<std::int64_t> times;
    for (const FakeApi::Call& call : api_.calls())
      times.push_back((call.usec - START_) / 1'000'000);
    return times;
  }
  // Waits until the loop sleeps, when the last answer is processed and the next wake-up is set.
  void Settle() { clock_.AwaitSleepers(1); }

  test::ManualClock clock_;
  const test::TempFolder folder_;
  Database database_;
  FakeApi api_;
  RecordingDelegate delegate_;
  ParcelsLoop loop_{&api_, &database_, &delegate_};
};

TEST_F(ParcelsLoopTest, AsksEveryMinuteWhenIdleEveryTenSecondsWhenDownAndAgainAtOnceAfterAFetch) {
  Answer(/*up=*/false);
  loop_.Start();
  ASSERT_TRUE(loop_.RunNow());
  Settle();
  EXPECT_THAT(api_.calls(), IsEmpty());

  // Writing the want does not wake the loop. It last looked at 0 seconds, so it notices at 60.
  Want("docAB000001");
  clock_.Advance(seconds(59));
  Settle();
  EXPECT_THAT(api_.calls(), IsEmpty());
  clock_.Advance(seconds(1));
  ASSERT_TRUE(api_.arrived.Await(1));
  Settle();
  // The failure at 60 shortens the wait to 10 seconds, giving calls at 70 and, after another
  // failure, at 80.
  clock_.Advance(seconds(10));
  ASSERT_TRUE(api_.arrived.Await(2));
  Settle();

  Answer(/*up=*/true);
  clock_.Advance(seconds(10));
  ASSERT_TRUE(api_.arrived.Await(3));
  Settle();
  // The fetch left nothing wanted: the pass after it, at once, found nothing to ask for.
  EXPECT_THAT(CallTimes(), ElementsAre(60, 70, 80));
  const auto requests = api_.Requests<proto::api::GetParcelsRequest>("get-parcels");
  ASSERT_EQ(requests.size(), 3u);
  ASSERT_EQ(requests[2].parcels_size(), 1);
  EXPECT_EQ(requests[2].parcels(0).key(), "docAB000001");
  std::vector<Parcel> none;
  google::protobuf::RepeatedPtrField<Parcel> wanted;
  EXPECT_FALSE(database_.storage()->GetParcelsToDownload(&wanted));
  // The two failed requests brought no changes. The fetch at 80 seconds is the one reported.
  ASSERT_EQ(delegate_.applied_changes().size(), 1u);
}

TEST_F(ParcelsLoopTest, AnswerWithoutTheWantedParcelWaitsAMinuteInsteadOfAskingAtOnce) {
  Want("docAB000001");
  // The call succeeds but the response is left untouched, so the parcel stays wanted. If this
  // counted as a fetch, the loop would ask again at once, without end.
  api_.set_answer([](const FakeApi::Call&, google::protobuf::Message*) { return 200; });
  loop_.Start();
  ASSERT_TRUE(loop_.RunNow());
  ASSERT_TRUE(api_.arrived.Await(1));
  Settle();
  clock_.Advance(seconds(59));
  Settle();
  EXPECT_EQ(api_.calls().size(), 1u) << "asked again for what the service does not have";

  // Once the service has it, the next look brings it.
  Answer(/*up=*/true);
  clock_.Advance(seconds(1));
  ASSERT_TRUE(api_.arrived.Await(2));
  Settle();
  EXPECT_THAT(CallTimes(), ElementsAre(0, 60));
  google::protobuf::RepeatedPtrField<Parcel> wanted;
  EXPECT_FALSE(database_.storage()->GetParcelsToDownload(&wanted));
}

TEST_F(ParcelsLoopTest, StoreThatCannotBeWrittenWaitsTheFailureDelay) {
  Want("docAB000001");
  // 4 << 20 is 4 MiB of data against a file limit of 1 MiB, so the download succeeds and saving it
  // fails.
  Answer(/*up=*/true, /*size=*/4 << 20);
  const test::FileSizeLimit full_disk(1 << 20);
  loop_.Start();
  ASSERT_TRUE(loop_.RunNow());
  ASSERT_TRUE(api_.arrived.Await(1));
  Settle();
  // 9 seconds, then 1 more: the retry comes after 10, as for a failed request, and neither at once
  // nor after a minute.
  clock_.Advance(seconds(9));
  Settle();
  EXPECT_EQ(api_.calls().size(), 1u);
  clock_.Advance(seconds(1));
  ASSERT_TRUE(api_.arrived.Await(2));
  // Ends the loop before the results are read, so that the second pass cannot still be changing
  // them.
  loop_.Stop();
  EXPECT_THAT(CallTimes(), ElementsAre(0, 10));
  // The host hears of it, to tell the user.
  ASSERT_FALSE(delegate_.applied_changes().empty());
  EXPECT_TRUE(delegate_.applied_changes()[0].leveldb_write_error());
}

}  // namespace
}  // namespace syncer
