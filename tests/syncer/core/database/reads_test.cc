/*
 * Tests the questions a database answers from its store: whether an object exists, which cell an
 * id names, what a list holds, whether unsaved changes remain, how many fragments there are and
 * whether checksums add up. State is built either by writing whole objects, which brings their
 * derived records along, or by putting single raw keys to create a situation directly, such as a
 * stale list entry or a wrong checksum. The answers are then compared with that state, and for
 * refused ids the logged message is checked as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "proto/fragments.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/index.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/log_capture.h"
#include "tests/syncer/core/database/database_fixture.h"

namespace syncer::testing_database {
namespace {

using testing::ElementsAre;

constexpr char THREAD_ID_[] = "thrAA000001";
constexpr char DOCUMENT_ID_[] = "docAB000001";
constexpr char ROW_ID_[] = "rowAC000001";
constexpr char COLUMN_ID_[] = "colAC000002";

class DatabaseReadsTest : public DatabaseTest {};

TEST_F(DatabaseReadsTest, HasObjectAnswersForItsKindsAlone) {
  Thread thread;
  thread.set_id(THREAD_ID_);
  Workgroup workgroup;
  workgroup.set_id("wrkAR000001");
  ASSERT_TRUE(Write({&thread, &workgroup}));

  EXPECT_TRUE(database().HasObject(THREAD_ID_, false));
  EXPECT_FALSE(database().HasObject("thrAA000009", false));
  // The workgroup is stored, yet the answer is false because its kind is not one HasObject serves.
  // The capture starts here so that the one error belongs to this call.
  const test::LogCapture log;
  EXPECT_FALSE(database().HasObject("wrkAR000001", false));
  EXPECT_THAT(log.Errors(), ElementsAre("Type is not included."));
}

TEST_F(DatabaseReadsTest, CellIsFoundThroughItsRowsServerId) {
  // The row was made on this device, then named by the service.
  Section row;
  row.set_id(ROW_ID_);
  row.set_thread_id(THREAD_ID_);
  row.set_document_id(DOCUMENT_ID_);
  ASSERT_TRUE(Write(row));
  // Maps the row's temporary id to its server id. The second case below depends on it:
  // "temp:s:temp:Crow1;colAC000002" names the row as temp:Crow1, which leads to rowAC000001 and so
  // to the stored cell.
  Put(TempIdKey("temp:Crow1"), ROW_ID_);

  CellChunk chunk;
  chunk.set_thread_id(THREAD_ID_);
  chunk.set_document_id(DOCUMENT_ID_);
  CellChunk::Row* chunk_row = chunk.add_rows();
  chunk_row->set_row_id(ROW_ID_);
  // Two columns in one row make sure the lookup picks the cell by column and does not just return
  // the first one.
  for (const char* column : {"colAC000001", COLUMN_ID_}) {
    CellChunk::Cell* cell = chunk_row->add_cells();
    cell->set_col_id(column);
    cell->mutable_cell_section()->set_id(std::string("s:") + ROW_ID_ + ";" + column);
    // The position repeats the column id, so the loaded cell shows which column it came from.
    cell->mutable_cell_section()->set_position(column);
  }
  ASSERT_TRUE(WriteChunk(chunk));

  const struct {
    std::string id;
    bool found;
  } cases[] = {
      {std::string("s:") + ROW_ID_ + ";" + COLUMN_ID_, true},
      {std::string("temp:s:temp:Crow1;") + COLUMN_ID_, true},
      {std::string("s:") + ROW_ID_ + ";colAC000009", false},  // No such column.
      {std::string("s:rowAC000009;") + COLUMN_ID_, false},    // No such row.
  };
  for (const auto& c : cases) {
    // A new section for each case keeps a cell found earlier from passing as the result of a later
    // one.
    Section cell;
    EXPECT_EQ(database().LoadCellSection(c.id, &cell), c.found) << c.id;
    if (c.found) {
      EXPECT_EQ(cell.position(), COLUMN_ID_) << c.id;
    }
  }

  const test::LogCapture log;
  Section cell;
  // A plain row id does not have the form of a cell id, so it is refused with a warning, unlike
  // the well-formed ids above that simply match nothing.
  EXPECT_FALSE(database().LoadCellSection(ROW_ID_, &cell));
  EXPECT_THAT(log.Lines(LogLevel::WARN),
              ElementsAre(std::string("Invalid cell section id: ") + ROW_ID_));
  EXPECT_TRUE(test::IsConsistent(database()));
}

TEST_F(DatabaseReadsTest, HeldListWinsOverStoredEntries) {
  Put(IndexKey("Signal/unread", "a", "sigAe000001"), "sigAe000001");
  Put(IndexKey("Thread/all", "a", THREAD_ID_), THREAD_ID_);
  // The held list replaces the stored entries and is not merged with them: sigAe000001 is in the
  // store but must not come back. Thread/all has no held list here and is read from its stored
  // entry.
  database().local_indexes()->SetIndex(
      "Signal/unread", nullptr,
      std::make_shared<const LocalIndexes::Ids>(LocalIndexes::Ids{"sigAe000002"}));

  // Starts with a leftover id to show that loading a held list replaces the caller's content
  // instead of adding to it.
  std::vector<std::string> ids = {"left over"};
  database().LoadIndex("Signal/unread", &ids);
  EXPECT_THAT(ids, ElementsAre("sigAe000002"));
  ids.clear();
  database().LoadIndex("Thread/all", &ids);
  EXPECT_THAT(ids, ElementsAre(THREAD_ID_));
}

TEST_F(DatabaseReadsTest, DirtyIsAnyUnsavedObjectOrCell) {
  EXPECT_FALSE(database().IsDirty());

  // The key of an unsaved cell chunk is enough to make the database dirty, with no object written
  // at all.
  Put(DirtyChunkKey(THREAD_ID_, ROW_ID_), "");
  EXPECT_TRUE(database().IsDirty());

  Reopen();
  Message message;
  message.set_id("msgAD000001");
  message.set_thread_id(THREAD_ID_);
  message.add_dirty(Message::kTextFieldNumber);
  ASSERT_TRUE(Write(message));
  EXPECT_TRUE(database().IsDirty());
}

TEST_F(DatabaseReadsTest, FragmentsAreCountedByKeyPrefix) {
  proto::fragments::Fragment live;
  live.set_id(THREAD_ID_);
  // All three fragments carry the same id and differ in their keys. Two entries in the map at the
  // end therefore show that it is not keyed by that id.
  proto::fragments::Fragment deleted = live;
  deleted.set_deleted(true);
  Put("fragment/threads/x>/f1", live.SerializeAsString());
  Put("fragment/threads>/f2", live.SerializeAsString());
  Put("fragment/threads>/f3", deleted.SerializeAsString());

  // A prefix takes in the labels below it: "threads" counts f1 under threads/x and f2, while f3 is
  // left out as deleted. "threads/x" counts f1 alone.
  EXPECT_EQ(database().CountFragments("threads"), 2);
  EXPECT_EQ(database().CountFragments("threads/x"), 1);
  EXPECT_EQ(database().CountFragments("folders"), 0);
  std::map<std::string, proto::fragments::Fragment> fragments;
  ASSERT_TRUE(database().ReadFragments(&fragments));
  EXPECT_EQ(fragments.size(), 2u);
}

TEST_F(DatabaseReadsTest, VerificationFindsARecordThatDoesNotAddUp) {
  Thread thread;
  thread.set_id(THREAD_ID_);
  thread.set_sequence(1);
  thread.set_part_checksum(0x0F);
  Thread other = thread;
  other.set_id("thrAA000002");
  other.set_part_checksum(0xF0);
  ASSERT_TRUE(Write({&thread, &other}));

  std::uint64_t compound = 0;
  EXPECT_TRUE(database().VerifyChecksums(&compound, ""));
  EXPECT_EQ(compound, database().ComputeCompoundChecksum());

  ChecksumValue wrong;
  wrong.set_hash(0x0E);
  wrong.set_sequence(1);
  // Overwrites just the stored checksum record. The thread still carries 0x0F while its record now
  // says 0x0E, and verification has to notice the difference.
  Put(ChecksumObjectKey(THREAD_ID_), wrong.SerializeAsString());
  EXPECT_FALSE(database().VerifyChecksums(nullptr, ""));
  EXPECT_TRUE(database().VerifyChecksums(nullptr, "thrAA000002"));  // Outside the damage.
}

}  // namespace
}  // namespace syncer::testing_database
