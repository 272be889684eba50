/*
 * Runs the save loop against a real database, a fake service and a manual clock, and checks what
 * is sent and when, and what the store, delegate and metrics show afterwards. A typical test
 * writes objects with dirty fields, scripts the fake's answer, then starts the loop and asks for a
 * pass. The loop works beside the test, so waiting takes two steps: Await(n) until the nth call
 * has arrived, then Settle until the loop sleeps again, when the effects of the answer can be
 * checked. Time moves through Advance, which makes the call times exact.
 */
#include "syncer/app/loops/save_payloads_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/id.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_app::FakeApi;
using testing_app::RecordingDelegate;

constexpr char THREAD_ID_[] = "thrAA000001";
constexpr char SECTION_ID_[] = "secAC000001";
constexpr char ROW_ID_[] = "rowAC000002";
constexpr char CELL_ID_[] = "s:rowAC000002;colAC000003";
// CallTimes subtracts this, so expected times read as microseconds since the clock's start.
constexpr std::int64_t START_ = test::ManualClock::START_USEC_;
// The dirty and pending lists hold field numbers, so adding this number to dirty marks alt_rtml as
// edited.
constexpr int ALT_ = Section::kAltRtmlFieldNumber;

// The loop over a real store, with no network delegate: passes come only when a test asks, or
// when the loop's own timer says.
class SavePayloadsLoopTest : public testing::Test {
 protected:
  // EXPECT_TRUE, because googletest's ASSERT macros return from the function and cannot be used in
  // a constructor.
  SavePayloadsLoopTest() {
    EXPECT_TRUE(database_.Open("abcAE000001", folder_.path(), "https://api.tuvo.invalid",
                               /*wipe_first=*/false, /*create_if_missing=*/true, nullptr, nullptr));
  }

  // A failed ASSERT leaves this helper but not the calling test, which runs on with the failure
  // recorded.
  void Write(const google::protobuf::Message& object) {
    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(database_.storage()->Write(object, &changes));
  }
  // A section of the thread, edited here when `dirty`.
  void WriteSection(bool dirty) {
    // The id is fixed, so a second call writes over the first section. With `dirty` false it
    // leaves no field marked, which is how a test takes the work away from the loop.
    Section section = test::Parse<Section>(
        "id: 'secAC000001' thread_id: 'thrAA000001' document_id: 'docAB000001' alt_rtml: 'text'");
    if (dirty) section.add_dirty(ALT_);
    Write(section);
  }
  // One edited cell in a row of a spreadsheet of the thread.
  void WriteCell() {
    // A cell is stored inside a chunk of its row, not as an object of its own. Its id joins the
    // row and column ids, and its parents repeat them in the same order.
    CellChunk chunk = test::Parse<CellChunk>(
        "thread_id: 'thrAA000001' document_id: 'docAB000001' rows { row_id: 'rowAC000002' "
        "cells { col_id: 'colAC000003' cell_section { id: 's:rowAC000002;colAC000003' "
        "alt_rtml: 'cell' parents { ids: 'rowAC000002' ids: 'colAC000003' } } } }");
    chunk.mutable_rows(0)->mutable_cells(0)->mutable_cell_section()->add_dirty(ALT_);
    Changes changes(Changes::LOCAL);
    db::WriteBatch batch;
    // Unlike Write above, this calls the storage with its lock held. Declared last, the lock is
    // released before the batch and the changes are destroyed.
    const Storage::ScopedLock lock(database_.storage());
    ASSERT_TRUE(database_.storage()->WriteObjects({}, {&chunk}, &batch, &changes));
  }
  // Cells travel apart from the other sections, grouped in document_cell_sections; this flattens
  // the groups in the order sent.
  std::vector<std::string> SentCellIds(const proto::api::SavePayloadsRequest& request) {
    std::vector<std::string> ids;
    for (const auto& cells : request.payloads().document_cell_sections()) {
      for (const Section& cell : cells.cell_sections()) ids.push_back(cell.id());
    }
    return ids;
  }

  // RunNow asks for a pass at once, so that the first call comes at time 0 without moving the
  // clock.
  void StartAndRun() {
    loop_.Start();
    ASSERT_TRUE(loop_.RunNow());
  }
  // Waits until the loop sleeps towards its next pass.
  void Settle() { clock_.AwaitSleepers(1); }
  // The status is captured by value because the answer outlives this call: it serves each later
  // request until set_answer is called again.
  void FailSaves(int status) {
    api_.set_answer([status](const FakeApi::Call&, google::protobuf::Message*) { return status; });
  }
  std::vector<std::int64_t> CallTimes() {
    std::vector<std::int64_t> times;
    for (const FakeApi::Call& call : api_.calls()) times.push_back(call.usec - START_);
    return times;
  }
  std::vector<proto::api::SavePayloadsRequest> Requests() {
    return api_.Requests<proto::api::SavePayloadsRequest>("save-payloads");
  }

  test::ManualClock clock_;
  // Declared before the database, so the folder outlives it.
  const test::TempFolder folder_;
  Database database_;
  FakeApi api_;
  RecordingDelegate delegate_;
  Metrics metrics_;
  // Declared last and so destroyed first, while the service, database, delegate and metrics it
  // points to still exist.
  SavePayloadsLoop loop_{&api_, &database_, &delegate_, &metrics_};
};

TEST_F(SavePayloadsLoopTest, IdleLoopLooksAgainEveryMinuteAndSavesWhatItFinds) {
  StartAndRun();
  Settle();
  EXPECT_THAT(api_.calls(), IsEmpty());
  EXPECT_THAT(delegate_.saving(), IsEmpty());
  EXPECT_THAT(delegate_.applied_changes(), IsEmpty());

  // Nothing tells the loop of this write. It is found only because the idle loop looks again 60
  // seconds after its first pass.
  WriteSection(/*dirty=*/true);
  clock_.Advance(seconds(60));
  ASSERT_TRUE(api_.arrived.Await(1));
  Settle();
  EXPECT_THAT(CallTimes(), ElementsAre(60'000'000));
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].payloads().sections(0).id(), SECTION_ID_);
  EXPECT_TRUE(Requests()[0].compress_request());
  // On at the claim; off at the pass after the save, which finds nothing.
  EXPECT_THAT(delegate_.saving(), ElementsAre(true, false));
  EXPECT_FALSE(database_.IsDirty());
  EXPECT_TRUE(database_.storage()->Load<Section>(SECTION_ID_)->dirty().empty());
  EXPECT_GE(delegate_.applied_changes().size(), 1u);
}

// Eight calls are made: seven fail with 503 and the eighth is echoed as saved. The test follows
// the back-off, the metrics, the warnings and the saving indicator through all of them.
TEST_F(SavePayloadsLoopTest, FailuresBackOffAndWarnFromTheThirdUntilASave) {
  Write(test::Parse<Thread>("id: 'thrAA000001'"));
  WriteSection(/*dirty=*/true);
  WriteCell();
  // A message made here has a temporary id and its id field marked dirty; it is the one message
  // that the warning must name.
  const std::string new_message_id = ID::NewTempId(proto::id::MESSAGE);
  Message message = test::Parse<Message>("thread_id: 'thrAA000001' root_id: 'thrAA000001'");
  message.set_id(new_message_id);
  message.add_dirty(Message::kIdFieldNumber);
  Write(message);
  // Edits of a message that the service knows, and of a thread that is not stored, are left out.
  message.set_id("msgAD000004");
  message.set_deleted(true);
  message.clear_dirty();
  message.add_dirty(Message::kDeletedFieldNumber);
  Write(message);
  Section elsewhere = test::Parse<Section>("id: 'secAC000005' thread_id: 'thrAA000009'");
  elsewhere.add_dirty(ALT_);
  Write(elsewhere);

  FailSaves(503);
  StartAndRun();
  ASSERT_TRUE(api_.arrived.Await(1));
  Settle();
  // Writes cannot shorten a back-off.
  loop_.Schedule(0);
  loop_.ScheduleAgain(0);
  // The wait doubles from 2 to 32 seconds and then stays at 60, where doubling would give 64.
  const int backoff_seconds[] = {2, 4, 8, 16, 32, 60, 60};
  // Call 1 came before this loop, so step i waits for call i + 2. The answer is changed before the
  // last advance, so that call 8 succeeds.
  for (int i = 0; i < 7; ++i) {
    if (i == 6) api_.set_answer(FakeApi::EchoSave);
    clock_.Advance(seconds(backoff_seconds[i]));
    ASSERT_TRUE(api_.arrived.Await(i + 2));
    Settle();
  }
  // Running sums of the waits: 2, 2 + 4 = 6, 6 + 8 = 14, and so on to 182 seconds. An extra call
  // here would mean that Schedule(0) or ScheduleAgain(0) had cut a wait short.
  EXPECT_THAT(CallTimes(), ElementsAre(0, 2'000'000, 6'000'000, 14'000'000, 30'000'000, 62'000'000,
                                       122'000'000, 182'000'000));

  proto::api::RecordMetricsRequest metrics;
  ASSERT_TRUE(metrics_.TakePendingMetrics(&metrics));
  ASSERT_EQ(metrics.metrics_size(), 7);
  for (const proto::metrics::Metric& metric : metrics.metrics()) {
    EXPECT_EQ(metric.name(), "save_payloads_error");
    ASSERT_EQ(metric.arguments_size(), 1);
    EXPECT_EQ(metric.arguments(0).name(), "status_code");
    EXPECT_EQ(metric.arguments(0).value(), "503");
  }

  // Failures 3 to 7 warn, and the save withdraws the warning.
  const std::vector<UnsavedChanges> unsaved = delegate_.unsaved();
  // Five warnings, for failures 3 to 7, and one withdrawal.
  ASSERT_EQ(unsaved.size(), 6u);
  ASSERT_EQ(unsaved[0].unsaved_changes_size(), 1);
  const UnsavedChanges_UnsavedChange& change = unsaved[0].unsaved_changes(0);
  EXPECT_EQ(change.thread_id(), THREAD_ID_);
  EXPECT_THAT(change.message_ids(), ElementsAre(new_message_id));
  // The cell counts among the section ids, although it was stored in a chunk.
  EXPECT_THAT(change.section_ids(), ElementsAre(CELL_ID_, SECTION_ID_));
  EXPECT_EQ(unsaved[0].most_recent_response_status_code(), 503);
  // An empty message is how a warning is withdrawn.
  EXPECT_EQ(unsaved[5].ByteSizeLong(), 0u);
  // The host hears that nothing waits before it sees what was saved.
  const std::vector<std::string> calls = delegate_.calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_THAT(std::vector(calls.end() - 3, calls.end()),
              ElementsAre("UpdateUnsavedChanges", "ApplyChanges", "SavingPayloadsChanged"));
  // The indicator stays on through the failures.
  EXPECT_THAT(delegate_.saving(), ElementsAre(true, false));
}

TEST_F(SavePayloadsLoopTest, WarningOutlastsARestartUntilASave) {
  Write(test::Parse<Thread>("id: 'thrAA000001'"));
  WriteSection(/*dirty=*/true);
  FailSaves(500);
  StartAndRun();
  // The waits 0, 2 and 4 give call numbers 0 / 2 + 1 = 1, then 2 and 3. The first advance moves
  // nothing, as RunNow has already asked for that call.
  for (const int wait : {0, 2, 4}) {
    clock_.Advance(seconds(wait));
    ASSERT_TRUE(api_.arrived.Await(wait / 2 + 1));
    Settle();
  }
  // The third failure brings the first warning.
  ASSERT_EQ(delegate_.unsaved().size(), 1u);

  loop_.Stop();
  api_.set_answer(FakeApi::EchoSave);
  StartAndRun();  // The restart counts failures from 0, and RunNow breaks through the back-off.
  ASSERT_TRUE(api_.arrived.Await(4));
  Settle();
  // The new run had no failure of its own, yet its first save still withdraws the warning that the
  // earlier run left with the host.
  ASSERT_EQ(delegate_.unsaved().size(), 2u);
  EXPECT_EQ(delegate_.unsaved()[1].ByteSizeLong(), 0u);
}

TEST_F(SavePayloadsLoopTest, AnswerWhileStoppingIsNotAppliedAndIsSentAgain) {
  WriteSection(/*dirty=*/true);
  api_.Hold();
  StartAndRun();
  ASSERT_TRUE(api_.arrived.Await(1));
  // Stop runs on a thread of its own, so that this one is free to release the held call while the
  // stop is under way.
  std::thread stopper([&] { loop_.Stop(); });
  while (!loop_.Stopping()) std::this_thread::yield();
  // Released only after Stopping reports true; an earlier answer could be applied before the stop
  // began, and the test would prove nothing.
  api_.Release();
  stopper.join();

  EXPECT_THAT(delegate_.applied_changes(), IsEmpty());
  const std::optional<Section> stored = database_.storage()->Load<Section>(SECTION_ID_);
  // The field is dirty again and nothing is pending, so the next run can claim the section afresh.
  EXPECT_THAT(stored->dirty(), ElementsAre(ALT_));
  EXPECT_THAT(stored->pending(), IsEmpty());
  EXPECT_THAT(delegate_.saving(), ElementsAre(true, false));

  StartAndRun();
  ASSERT_TRUE(api_.arrived.Await(2));
  Settle();
  EXPECT_EQ(Requests()[1].payloads().sections(0).id(), SECTION_ID_);
  EXPECT_FALSE(database_.IsDirty());
  // The stop turned the indicator off although work remained; the second pair comes from the
  // second run.
  EXPECT_THAT(delegate_.saving(), ElementsAre(true, false, true, false));
}

// An answer that carries the service's error saved nothing: what was sent, a section made here
// among it, is sent again, and is not taken for one that the service ignored, which is deleted.
TEST_F(SavePayloadsLoopTest, AnswerWithAnErrorSavesNothing) {
  constexpr char MADE_ID[] = "temp:C:abc1";
  Section made = test::Parse<Section>(
      "id: 'temp:C:abc1' thread_id: 'thrAA000001' document_id: 'docAB000001' alt_rtml: 'new'");
  made.add_dirty(ALT_);
  Write(made);
  // The call itself succeeds with status 200 and the error sits in the body, so the status alone
  // cannot tell the loop that nothing was saved.
  api_.set_answer([](const FakeApi::Call&, google::protobuf::Message* response) {
    static_cast<proto::api::SyncerResponse*>(response)->mutable_error()->set_message("Try later");
    return 200;
  });
  StartAndRun();
  ASSERT_TRUE(api_.arrived.Await(1));
  Settle();

  const std::optional<Section> stored = database_.storage()->Load<Section>(MADE_ID);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->deleted());
  EXPECT_THAT(stored->dirty(), ElementsAre(ALT_));
  EXPECT_THAT(stored->pending(), IsEmpty());
  EXPECT_TRUE(database_.IsDirty());
  proto::api::RecordMetricsRequest metrics;
  ASSERT_TRUE(metrics_.TakePendingMetrics(&metrics));
  ASSERT_EQ(metrics.metrics_size(), 1);
  // An error inside a 200 answer is counted under the same metric as a failed call.
  EXPECT_EQ(metrics.metrics(0).name(), "save_payloads_error");
}

TEST_F(SavePayloadsLoopTest, CellsClaimedByAnEarlierRunAreSentAgain) {
  WriteCell();
  proto::api::SavePayloadsRequest killed;
  Changes claim(Changes::LOCAL);
  // The claim is recorded in the store while the request is thrown away, which leaves a claimed
  // cell that no one is sending.
  ASSERT_TRUE(database_.ClaimSavePayloads(&killed, &claim));  // And then the process died.

  StartAndRun();
  ASSERT_TRUE(api_.arrived.Await(1));
  Settle();
  EXPECT_THAT(SentCellIds(Requests()[0]), ElementsAre(CELL_ID_));
  EXPECT_FALSE(database_.IsDirty());
}

TEST_F(SavePayloadsLoopTest, RetryThatFindsNothingEndsTheBackOff) {
  WriteSection(/*dirty=*/true);
  FailSaves(500);
  StartAndRun();
  ASSERT_TRUE(api_.arrived.Await(1));
  Settle();

  WriteSection(/*dirty=*/false);  // Saved some other way meanwhile.
  // Reaches the end of the first back-off. The pass finds no dirty section and makes no call.
  clock_.Advance(seconds(2));
  Settle();  // A minute ahead, and no longer blocked.
  api_.set_answer(FakeApi::EchoSave);
  WriteSection(/*dirty=*/true);
  loop_.ScheduleAgain(0);  // As a write asks.
  // The clock has not moved since the empty pass, so this call can only come from ScheduleAgain,
  // which a back-off would have ignored.
  ASSERT_TRUE(api_.arrived.Await(2));
  Settle();
  EXPECT_THAT(CallTimes(), ElementsAre(0, 2'000'000));
  EXPECT_THAT(delegate_.saving(), ElementsAre(true, false, true, false));
}

}  // namespace
}  // namespace syncer
