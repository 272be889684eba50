// A read of the store that fails for another reason than a missing key or damage says nothing of
// what is stored: a write that would act on "not stored" is refused as a failed write, and runs
// again whole once the read succeeds. Each case stores what a write would lose in a table, so
// that the read which decides it comes from the disk, and fails that one read.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_storage {
namespace {

constexpr char THREAD_ID_[] = "abcAA000001";
constexpr char DOCUMENT_ID_[] = "abcAB000001";
constexpr char SPREADSHEET_ID_[] = "abcAC000100";
constexpr char ROW_ID_[] = "abcAC000301";
const char* const COLUMNS_[] = {"abcAC000201", "abcAC000202", "abcAC000203"};

Section Cell(const std::string& column, std::int64_t sequence, std::uint64_t marker) {
  Section cell;
  cell.set_id(std::string("s:") + ROW_ID_ + ";" + column);
  cell.set_thread_id(THREAD_ID_);
  cell.set_document_id(DOCUMENT_ID_);
  cell.mutable_parents()->add_ids(ROW_ID_);
  cell.mutable_parents()->add_ids(column);
  cell.set_sequence(sequence);
  cell.set_part_checksum(marker);
  return cell;
}

Thread MakeThread(std::int64_t sequence, const std::string& title) {
  Thread thread;
  thread.set_id(THREAD_ID_);
  thread.set_sequence(sequence);
  thread.set_title(title);
  thread.set_part_checksum(0x100 + sequence);
  return thread;
}

class FailedReadTest : public StorageTest {
 protected:
  // Everything written so far goes into a table.
  void IntoTable() { ASSERT_TRUE(db_->CompactWhole().ok()); }

  bool Apply(const Payload& payload) {
    Changes changes(Changes::NETWORK);
    const bool applied = storage_.ApplyPayload(payload, &changes);
    EXPECT_EQ(changes.leveldb_write_error(), !applied);
    return applied;
  }

  std::optional<CellChunk> Chunk() {
    CellChunk chunk;
    if (!storage_.ReadChunk(&chunk, false, THREAD_ID_, ROW_ID_)) return std::nullopt;
    return chunk;
  }
};

// A row of three cells, one of them edited here, and a newer copy of another from the service.
TEST_F(FailedReadTest, ReceivedCellKeepsTheRestOfItsRow) {
  CellChunk chunk;
  ASSERT_TRUE(InitializeChunk(DOCUMENT_ID_, THREAD_ID_, SPREADSHEET_ID_, ROW_ID_, &chunk));
  for (const char* column : COLUMNS_) {
    CellChunk::Cell* cell = chunk.mutable_rows(0)->add_cells();
    cell->set_col_id(column);
    *cell->mutable_cell_section() = Cell(column, 2, 0x20);
  }
  chunk.mutable_rows(0)->mutable_cells(0)->mutable_cell_section()->add_dirty(
      Section::kContentFieldNumber);
  {
    Storage::ScopedLock lock(&storage_);
    db::WriteBatch batch;
    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(storage_.WriteObjects({}, {&chunk}, &batch, &changes));
  }
  IntoTable();
  // The row and the columns, which the apply reads first, stay out of the table.
  std::vector<Section> parents;
  for (const char* id : {SPREADSHEET_ID_, ROW_ID_, COLUMNS_[0], COLUMNS_[1], COLUMNS_[2]}) {
    Section& section = parents.emplace_back();
    section.set_id(id);
    section.set_thread_id(THREAD_ID_);
    section.set_document_id(DOCUMENT_ID_);
  }
  std::vector<const google::protobuf::Message*> objects;
  for (const Section& section : parents) objects.push_back(&section);
  Changes changes(Changes::NETWORK);
  ASSERT_TRUE(storage_.Write(objects, &changes));

  Payload payload;
  Payload::DocumentCellSections* entry = payload.add_document_cell_sections();
  entry->set_document_id(DOCUMENT_ID_);
  entry->set_thread_id(THREAD_ID_);
  entry->set_spreadsheet_id(SPREADSHEET_ID_);
  *entry->add_cell_sections() = Cell(COLUMNS_[1], 3, 0x30);

  env_.failing_table_read = 1;
  EXPECT_FALSE(Apply(payload));
  ASSERT_EQ(env_.failing_table_read, 0) << "The chunk's read did not come from the table";
  std::optional<CellChunk> stored = Chunk();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->rows(0).cells_size(), 3);
  EXPECT_EQ(stored->rows(0).cells(0).cell_section().dirty_size(), 1);
  EXPECT_EQ(stored->rows(0).cells(1).cell_section().part_checksum(), 0x20u);
  EXPECT_TRUE(Raw(DirtyChunkKey(THREAD_ID_, ROW_ID_)));

  EXPECT_TRUE(Apply(payload));
  stored = Chunk();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->rows(0).cells_size(), 3);
  EXPECT_EQ(stored->rows(0).cells(0).cell_section().dirty_size(), 1);
  EXPECT_EQ(stored->rows(0).cells(1).cell_section().part_checksum(), 0x30u);
  EXPECT_EQ(stored->rows(0).cells(2).cell_section().part_checksum(), 0x20u);
  EXPECT_TRUE(Raw(DirtyChunkKey(THREAD_ID_, ROW_ID_)));
}

TEST_F(FailedReadTest, ReceivedObjectLeavesAnUnsavedEditAlone) {
  Thread mine = MakeThread(1, "mine");
  mine.add_dirty(Thread::kTitleFieldNumber);
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(storage_.Write(mine, &changes));
  IntoTable();
  Payload payload;
  *payload.add_threads() = MakeThread(5, "theirs");

  env_.failing_table_read = 1;
  EXPECT_FALSE(Apply(payload));
  ASSERT_EQ(env_.failing_table_read, 0) << "The thread's read did not come from the table";
  for (const bool retried : {false, true}) {
    SCOPED_TRACE(retried ? "retried" : "refused");
    const std::optional<Thread> stored = storage_.Load<Thread>(THREAD_ID_);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title(), "mine");
    EXPECT_EQ(stored->dirty_size(), 1);
    EXPECT_TRUE(Raw(DirtyKey(THREAD_ID_)));
    if (!retried) {
      EXPECT_TRUE(Apply(payload));
    }
  }
}

// The claim and its withdrawal read each marked object to decide what to do with its marks. The
// object is alone in a table behind a record that the marker scan reads first, so that the
// second read from the table is the object's.
TEST_F(FailedReadTest, ClaimAndResetActOnlyOnWhatTheyRead) {
  const struct {
    const char* call;
    bool pending;  // The stored edit was claimed already.
    std::function<bool(Storage&)> run;
    // The stored thread's marks once the call has succeeded.
    int dirty, pending_after;
  } cases[] = {
      {"claim", false,
       [](Storage& storage) {
         Payload payload;
         std::string client_id;
         std::int64_t client_sequence = 0;
         Changes changes(Changes::LOCAL);
         const bool claimed =
             storage.ClaimDirtyObjects(&payload, &client_id, &client_sequence, &changes);
         EXPECT_EQ(changes.leveldb_write_error(), !claimed);
         return claimed && payload.threads_size() == 1;
       },
       0, 1},
      {"reset", true,
       [](Storage& storage) {
         Changes changes(Changes::LOCAL);
         const bool reset = storage.ResetPendingObjects(&changes);
         EXPECT_EQ(changes.leveldb_write_error(), !reset);
         return reset;
       },
       1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    db::WriteBatch emptied;  // The case before leaves its records.
    for (const std::string& key : Keys("")) emptied.Delete(key);
    ASSERT_TRUE(db_->Write({}, &emptied).ok());
    Thread edited = MakeThread(1, "mine");
    if (c.pending) {
      edited.add_pending(Thread::kTitleFieldNumber);
    } else {
      edited.add_dirty(Thread::kTitleFieldNumber);
    }
    PutRaw(ObjectKey(THREAD_ID_), edited);
    PutRaw("e/", std::string(8192, 'x'));
    IntoTable();
    PutRaw(DirtyKey(THREAD_ID_), "");

    env_.failing_table_read = 2;
    EXPECT_FALSE(c.run(storage_));
    ASSERT_EQ(env_.failing_table_read, 0) << "The thread's read did not come from the table";
    EXPECT_TRUE(Raw(DirtyKey(THREAD_ID_)));
    std::optional<Thread> stored = storage_.Load<Thread>(THREAD_ID_);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->dirty_size() + stored->pending_size(), 1);
    EXPECT_EQ(stored->pending_size(), c.pending ? 1 : 0);

    EXPECT_TRUE(c.run(storage_));
    stored = storage_.Load<Thread>(THREAD_ID_);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->dirty_size(), c.dirty);
    EXPECT_EQ(stored->pending_size(), c.pending_after);
    EXPECT_TRUE(Raw(DirtyKey(THREAD_ID_)));
  }
}

}  // namespace
}  // namespace syncer::testing_storage
