/*
 * Checks the helpers that fill, rekey and name the parts of a one-row chunk, and the way storage
 * reads and writes such chunks. The helper tests work on plain messages and a write batch. The
 * storage tests use the fixture and look at raw keys, because a chunk's dirty marker and its row
 * checksum are separate records that must change in step with it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "tests/support/log_capture.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_storage {
namespace {

using ChunksTest = StorageTest;

constexpr char THREAD_ID_[] = "abcAA000001";
constexpr char ROW_ID_[] = "abcAC000001";

// The numbers in dirty are field numbers set on the first cell's section; an empty list makes a
// clean row.
CellChunk RowChunk(const std::string& thread_id, const std::string& row_id,
                   std::vector<int> dirty = {}) {
  CellChunk chunk;
  chunk.set_thread_id(thread_id);
  chunk.set_document_id("abcAB000001");
  CellChunk::Row* row = chunk.add_rows();
  row->set_row_id(row_id);
  CellChunk::Cell* cell = row->add_cells();
  cell->set_col_id("abcAC000002");
  Section* section = cell->mutable_cell_section();
  section->set_id("s:" + row_id + ";abcAC000002");
  section->set_sequence(2);
  section->set_part_checksum(0x77);
  for (const int number : dirty) section->add_dirty(number);
  row->add_cells()->set_col_id("abcAC000003");  // Without a section: counts as clean.
  return chunk;
}

TEST(CellChunkTest, InitializeFillsTheIdsAndRefusesAnotherRow) {
  const test::LogCapture log;
  CellChunk chunk;
  EXPECT_TRUE(InitializeChunk("d", "t", "c", "r", &chunk));
  EXPECT_EQ(chunk.thread_id(), "t");
  EXPECT_EQ(chunk.document_id(), "d");
  EXPECT_EQ(chunk.container_id(), "c");
  ASSERT_EQ(chunk.rows_size(), 1);
  EXPECT_EQ(chunk.rows(0).row_id(), "r");

  // A different settled row id is refused and logged. The temporary id tried next is accepted, yet
  // the row keeps "r" and no second row is added, so a caller may still hold a row's earlier
  // temporary id.
  EXPECT_FALSE(InitializeChunk("d", "t", "c", "r2", &chunk));
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"Found unexpected row mismatch r r2"});
  EXPECT_TRUE(InitializeChunk("d", "t", "", "temp:Cabc0001", &chunk));
  EXPECT_EQ(chunk.rows(0).row_id(), "r");
  EXPECT_EQ(chunk.rows_size(), 1);
}

TEST(CellChunkTest, RekeyReplacesOnlyTemporaryIdsAndDropsTheOldKey) {
  CellChunk chunk = RowChunk("temp:Aabc0001", "temp:Cabc0002", {12});
  chunk.set_document_id("temp:Babc0003");
  db::WriteBatch batch;
  EXPECT_TRUE(RekeyChunk("abcAB000009", THREAD_ID_, ROW_ID_, &chunk, &batch));
  EXPECT_EQ(chunk.document_id(), "abcAB000009");
  EXPECT_EQ(chunk.thread_id(), THREAD_ID_);
  EXPECT_EQ(chunk.rows(0).row_id(), ROW_ID_);
  // Both records under the old pair of ids must be deleted in the batch, which is not the same as
  // the batch not mentioning them. Otherwise the row would stay stored under its old key too.
  EXPECT_EQ(batch.Find(ChunkKey("temp:Aabc0001", "temp:Cabc0002"), nullptr),
            db::WriteBatch::Entry::DELETED);
  EXPECT_EQ(batch.Find(DirtyChunkKey("temp:Aabc0001", "temp:Cabc0002"), nullptr),
            db::WriteBatch::Entry::DELETED);

  // The three ids are settled by now, so other settled ids replace none of them. The false result
  // tells the caller that nothing has to move.
  db::WriteBatch untouched;
  EXPECT_FALSE(RekeyChunk("abcAB000008", "abcAA000008", "abcAC000008", &chunk, &untouched));
  EXPECT_TRUE(untouched.empty());
}

TEST(CellChunkTest, RowAndColumnComeFromTwoParentsOrElseTheId) {
  Section section;
  section.set_id("s:row;col");
  EXPECT_EQ(CellRowId(section), "row");
  EXPECT_EQ(CellColId(section), "col");
  // Two parents win over the id, the first as the row and the second as the column. Without
  // parents, "s:row;col" is cut after "s:" and at the semicolon.
  section.mutable_parents()->add_ids("parent-row");
  section.mutable_parents()->add_ids("parent-col");
  EXPECT_EQ(CellRowId(section), "parent-row");
  EXPECT_EQ(CellColId(section), "parent-col");
}

TEST_F(ChunksTest, ReadTriesTheDirectKeyAndThenTheServerIds) {
  const CellChunk chunk = RowChunk(THREAD_ID_, ROW_ID_);
  PutRaw(ChunkKey(THREAD_ID_, ROW_ID_), chunk);
  // Stored under a temporary thread id that has no TempIdKey record, so it can be found just by
  // the key as given.
  PutRaw(ChunkKey("temp:Aabc0009", ROW_ID_), chunk);
  PutRaw(TempIdKey("temp:Aabc0001"), THREAD_ID_);
  PutRaw(TempIdKey("temp:Cabc0002"), ROW_ID_);

  // With follow set, temporary ids are translated through the TempIdKey records: "temp:Aabc0001"
  // is missed without it and found with it, by way of THREAD_ID_. One read may have to translate
  // both thread and row.
  const struct {
    const char* thread;
    const char* row;
    bool follow, found;
  } cases[] = {
      {THREAD_ID_, ROW_ID_, false, true},
      {"temp:Aabc0001", ROW_ID_, false, false},
      {"temp:Aabc0001", ROW_ID_, true, true},
      {THREAD_ID_, "temp:Cabc0002", true, true},
      {"temp:Aabc0001", "temp:Cabc0002", true, true},
      {"temp:Aabc0009", ROW_ID_, true, true},  // No "tempid/" record, but stored as it is.
      {"temp:Aabc0008", ROW_ID_, true, false},
  };
  for (const auto& c : cases) {
    CellChunk read;
    EXPECT_EQ(storage_.ReadChunk(&read, c.follow, c.thread, c.row), c.found)
        << c.thread << " " << c.row << " " << c.follow;
  }
}

TEST_F(ChunksTest, WriteKeepsTheMarkerAndRowChecksumsInStepWithTheCells) {
  CellChunk chunk = RowChunk(THREAD_ID_, ROW_ID_, {Section::kContentFieldNumber});
  const auto write = [&] {
    Changes changes(Changes::LOCAL);
    db::WriteBatch batch;
    const Storage::ScopedLock lock(&storage_);
    // WriteObjects commits the batch itself: the raw reads that follow find the chunk without a
    // further write.
    EXPECT_TRUE(storage_.WriteObjects({}, {&chunk}, &batch, &changes));
  };
  write();
  EXPECT_EQ(Raw(ChunkKey(THREAD_ID_, ROW_ID_)), chunk.SerializePartialAsString());
  EXPECT_TRUE(Raw(DirtyChunkKey(THREAD_ID_, ROW_ID_)));
  // A row with a dirty cell has a marker and no checksum record; once it is clean, the reverse
  // holds.
  EXPECT_TRUE(Keys(ChecksumRowPrefix(THREAD_ID_)).empty());
  EXPECT_EQ(delegate_.saves, std::vector<double>{0});

  chunk.mutable_rows(0)->mutable_cells(0)->mutable_cell_section()->clear_dirty();
  write();
  EXPECT_FALSE(Raw(DirtyChunkKey(THREAD_ID_, ROW_ID_)));
  EXPECT_EQ(Keys(ChecksumRowPrefix(THREAD_ID_)).size(), 1u);
  // Still the one entry from the dirty write: a write that leaves nothing dirty must not announce
  // another save.
  EXPECT_EQ(delegate_.saves.size(), 1u);
}

}  // namespace
}  // namespace syncer::testing_storage
