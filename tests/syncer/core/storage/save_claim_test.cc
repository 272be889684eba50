/*
 * Checks the claim that starts a save: dirty objects and cells are copied into a payload, their
 * dirty fields become pending in the database, and the caller gets a client id and a sequence.
 * Tests store edits or bare markers, claim through ClaimWith, and compare what was sent with what
 * is now stored. The clock moves only when told to, so sequences can be compared as exact numbers.
 * Two preference records carry the client id and the sequence ceiling across restarts. The last
 * test uses another fixture, whose environment can make writes fail.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "syncer/core/checksum/checksum.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/state/presence.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/storage/save_fixture.h"

namespace syncer::testing_save {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

using SaveClaimTest = SaveTest;

constexpr char CLIENT_ID_KEY_[] = "preference/client_id";
// Holds a decimal count of microseconds that lies ahead of the sequences handed out. A new Storage
// starts above it, so a sequence is not used twice even if the clock lags.
constexpr char CEILING_KEY_[] = "preference/max_client_sequence";

struct Claimed {
  bool result;
  Payload payload;
  // The preset values here and below are ones a claim does not produce, so a test can tell an
  // output that was left alone from one that was set.
  std::string client_id = "untouched";
  std::int64_t client_sequence = -1;
};

Claimed ClaimWith(Storage& storage) {
  Claimed claimed;
  Changes changes(Changes::LOCAL);
  claimed.result = storage.ClaimDirtyObjects(&claimed.payload, &claimed.client_id,
                                             &claimed.client_sequence, &changes);
  return claimed;
}

// Without any marker the claim stops before it sets an output or creates the client id. Compare
// the next test, where markers exist but lead nowhere: the result is false there too, yet id and
// sequence are handed out.
TEST_F(SaveClaimTest, NothingToClaimWritesNothing) {
  const Claimed claimed = ClaimWith(storage());
  EXPECT_FALSE(claimed.result);
  EXPECT_EQ(claimed.client_id, "untouched");
  EXPECT_EQ(claimed.client_sequence, -1);
  EXPECT_FALSE(Raw(CLIENT_ID_KEY_));
  EXPECT_FALSE(Raw(CEILING_KEY_));
}

TEST_F(SaveClaimTest, StaleMarkersGoAndTheFirstClaimMakesTheClientId) {
  PutRaw(DirtyKey("secAC000009"), "");
  PutRaw(DirtyChunkKey(THREAD_ID_, "rowAC000009"), "");
  // Moves the clock off the whole second to make the rounding of the ceiling visible:
  // 1'700'000'000'123'456 plus 300 seconds is 1'700'000'300'123'456, which is stored as
  // 1700000300000000.
  clock_.Advance(std::chrono::microseconds(123'456));
  const test::LogCapture log;

  const Claimed claimed = ClaimWith(storage());
  EXPECT_FALSE(claimed.result);
  EXPECT_EQ(claimed.payload.ByteSizeLong(), 0u);
  EXPECT_FALSE(Raw(DirtyKey("secAC000009")));
  EXPECT_FALSE(Raw(DirtyChunkKey(THREAD_ID_, "rowAC000009")));
  EXPECT_THAT(log.Errors(), Contains("ERROR Dirty ID secAC000009 no longer in database"));
  EXPECT_THAT(log.Errors(),
              Contains("ERROR Dirty chunk thrAA000001 rowAC000009 no longer in database"));

  EXPECT_EQ(claimed.client_sequence, 1'700'000'000'123'456);
  EXPECT_THAT(claimed.client_id, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_EQ(Raw(CLIENT_ID_KEY_), claimed.client_id);
  // Five minutes on, down to the second.
  EXPECT_EQ(Raw(CEILING_KEY_), "1700000300000000");
}

TEST_F(SaveClaimTest, SequencesGrowWithinAMicrosecondAndAcrossRestarts) {
  Section section = MakeSection("secAC000001", 1, "a", "writer");
  section.add_dirty(ALT_);
  Write(section);
  const Claimed first = ClaimWith(storage());
  const Claimed second = ClaimWith(storage());
  EXPECT_TRUE(first.result);  // Pending objects are sent again.
  EXPECT_TRUE(second.result);
  EXPECT_EQ(first.client_sequence, 1'700'000'000'000'000);
  // The clock has not moved, so the second claim cannot take the time itself and uses the last
  // sequence plus one.
  EXPECT_EQ(second.client_sequence, first.client_sequence + 1);
  EXPECT_EQ(second.client_id, first.client_id);
  EXPECT_EQ(Raw(CEILING_KEY_), "1700000300000000");  // Still ahead: not written again.

  // After a restart with a clock that lags behind the last ceiling, the sequence starts above it.
  PutRaw(CEILING_KEY_, "1700000005000000");
  // A second Storage over the same database has no last sequence in memory and has to rely on the
  // stored ceiling.
  Storage restarted(database_.db(), database_.checksum(), database_.local_indexes(),
                    database_.presence());
  const Claimed after = ClaimWith(restarted);
  // The clock still reads 1'700'000'000 seconds, five behind the ceiling, so the sequence is the
  // ceiling plus one. The new ceiling is again 300 seconds on, cut to the second:
  // 1700000305000000.
  EXPECT_EQ(after.client_sequence, 1'700'000'005'000'001);
  EXPECT_EQ(after.client_id, first.client_id);
  EXPECT_EQ(Raw(CEILING_KEY_), "1700000305000000");
}

TEST_F(SaveClaimTest, ClaimSendsWhatIsDirtyAndMarksItPending) {
  // Edited again while an earlier claim was never answered.
  Section both = MakeSection("secAC000001", 3, "a", "writer");
  both.add_dirty(ALT_);
  both.add_pending(Section::kAuthorIdFieldNumber);
  both.set_resolved(true);  // Local only.
  Write(both);
  Section pending_only = MakeSection("secAC000002", 3, "b", "writer");
  pending_only.add_pending(ALT_);
  Write(pending_only);

  // Makes a cell whose alt text is either dirty or only pending, to show that the claim treats the
  // two differently.
  const auto cell = [](const std::string& row_id, bool dirty) {
    Section section = MakeSection(CellId(row_id), 2, "c", "writer", row_id);
    (dirty ? section.add_dirty(ALT_) : section.add_pending(ALT_));
    section.set_in_checklist(true);  // Local only.
    return section;
  };
  WriteCell("rowAC000001", cell("rowAC000001", true));
  WriteCell("rowAC000002", cell("rowAC000002", false), "thrAA000002", "docAB000002");
  WriteCell("rowAC000003", cell("rowAC000003", true), "thrAA000003", "docAB000003");
  // The stored bytes are kept to show later that the claim does not rewrite a chunk with nothing
  // dirty in it.
  const std::optional<std::string> pending_chunk = Raw(ChunkKey("thrAA000002", "rowAC000002"));

  const Claimed claimed = ClaimWith(storage());
  EXPECT_TRUE(claimed.result);

  ASSERT_EQ(claimed.payload.sections_size(), 2);
  const Section& sent = claimed.payload.sections(0);
  // The sent copy keeps the field lists as they were before the claim: alt dirty, author pending.
  // In the stored copy both fields are pending and none is dirty, so an edit made during the
  // request can be told apart from what was sent.
  EXPECT_THAT(sent.dirty(), ElementsAre(ALT_));
  EXPECT_THAT(sent.pending(), ElementsAre(Section::kAuthorIdFieldNumber));
  EXPECT_FALSE(sent.has_resolved());
  // Unlike a cell, a section with only pending fields is sent again.
  EXPECT_EQ(claimed.payload.sections(1).id(), "secAC000002");
  const std::optional<Section> stored = LoadSection("secAC000001");
  EXPECT_THAT(stored->dirty(), IsEmpty());
  EXPECT_THAT(stored->pending(), ElementsAre(ALT_, Section::kAuthorIdFieldNumber));
  EXPECT_TRUE(stored->resolved());
  // The marker outlives the claim; it is how a later claim or a reset finds the pending object
  // again.
  EXPECT_TRUE(Raw(DirtyKey("secAC000001")));

  // One entry per thread, in thread order; cells that are only pending are not sent again.
  ASSERT_EQ(claimed.payload.document_cell_sections_size(), 3);
  const auto& entries = claimed.payload.document_cell_sections();
  EXPECT_EQ(entries[0].thread_id(), THREAD_ID_);
  EXPECT_EQ(entries[0].document_id(), DOCUMENT_ID_);
  EXPECT_FALSE(entries[0].has_spreadsheet_id());
  ASSERT_EQ(entries[0].cell_sections_size(), 1);
  EXPECT_THAT(entries[0].cell_sections(0).dirty(), ElementsAre(ALT_));
  EXPECT_FALSE(entries[0].cell_sections(0).has_in_checklist());
  EXPECT_EQ(entries[1].thread_id(), "thrAA000002");
  EXPECT_EQ(entries[1].document_id(), "docAB000002");
  // The thread keeps its entry, with its document id, even though none of its cells is sent.
  EXPECT_THAT(entries[1].cell_sections(), IsEmpty());
  EXPECT_EQ(entries[2].thread_id(), "thrAA000003");
  EXPECT_EQ(entries[2].cell_sections_size(), 1);
  EXPECT_EQ(Raw(ChunkKey("thrAA000002", "rowAC000002")), pending_chunk);
  const std::optional<Section> stored_cell = LoadCell("rowAC000001");
  EXPECT_THAT(stored_cell->dirty(), IsEmpty());
  EXPECT_THAT(stored_cell->pending(), ElementsAre(ALT_));
  EXPECT_TRUE(stored_cell->in_checklist());
  EXPECT_TRUE(Raw(DirtyChunkKey(THREAD_ID_, "rowAC000001")));
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(SaveClaimTest, ResetTurnsClaimsBackIntoEdits) {
  Section section = MakeSection("secAC000001", 3, "a", "writer");
  section.add_dirty(ALT_);
  section.add_pending(Section::kAuthorIdFieldNumber);
  Write(section);
  Section cell = MakeSection(CellId("rowAC000001"), 2, "c", "writer", "rowAC000001");
  cell.add_dirty(ALT_);
  WriteCell("rowAC000001", cell);
  ASSERT_TRUE(ClaimWith(storage()).result);

  Changes reset(Changes::LOCAL);
  EXPECT_TRUE(storage().ResetPendingObjects(&reset));
  const std::optional<Section> stored = LoadSection("secAC000001");
  // The claim had made both fields pending, the alt text newly and the author from before; the
  // reset moves both back, not just those of the latest claim.
  EXPECT_THAT(stored->dirty(), ElementsAre(ALT_, Section::kAuthorIdFieldNumber));
  EXPECT_THAT(stored->pending(), IsEmpty());
  EXPECT_THAT(LoadCell("rowAC000001")->dirty(), ElementsAre(ALT_));
  EXPECT_THAT(LoadCell("rowAC000001")->pending(), IsEmpty());

  // The next claim sends the cell again.
  const Claimed again = ClaimWith(storage());
  // The entry alone would prove little, since a thread with only pending cells gets one too; the
  // cell inside it shows that the reset made the cell dirty again.
  ASSERT_EQ(again.payload.document_cell_sections_size(), 1);
  EXPECT_EQ(again.payload.document_cell_sections(0).cell_sections_size(), 1);
  EXPECT_TRUE(test::IsConsistent(database_));
}

using SaveClaimFailureTest = testing_storage::StorageTest;

TEST_F(SaveClaimFailureTest, FailedWriteMarksNothingPending) {
  // Holds time still, so that the second claim's sequence is exactly one above the first.
  const test::ManualClock clock;
  Section section = MakeSection("secAC000001", 3, "a", "writer");
  section.add_dirty(ALT_);
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(storage_.Write(section, &changes));

  const test::LogCapture log;
  // Switched on only after the edit is stored, and off again before the checks, so the claim's own
  // write is the one that fails.
  env_.fail_writes = true;
  const Claimed failed = ClaimWith(storage_);
  env_.fail_writes = false;
  EXPECT_FALSE(failed.result);
  // The client id is not handed out when the write fails, but the sequence is, and the check
  // further down builds on it.
  EXPECT_EQ(failed.client_id, "untouched");
  EXPECT_THAT(log.Errors(), Contains("Could not write SavePayloads"));
  EXPECT_THAT(storage_.Load<Section>("secAC000001")->dirty(), ElementsAre(ALT_));

  // The sequence handed out stays spent.
  const Claimed claimed = ClaimWith(storage_);
  EXPECT_TRUE(claimed.result);
  EXPECT_EQ(claimed.client_sequence, failed.client_sequence + 1);
  // The alt text is sent as dirty, not pending, so the failed claim left no trace on the section.
  EXPECT_THAT(claimed.payload.sections(0).dirty(), ElementsAre(ALT_));
}

}  // namespace
}  // namespace syncer::testing_save
