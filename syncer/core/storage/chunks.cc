// Cell chunks: the cells of one spreadsheet row of one thread, stored as one record under
// "chunk/" thread id "/" row id. A cell section is read and written only through its chunk.

#include <string>
#include <string_view>

#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// Carries a row's chunk through the time when its document, thread and row ids may still be
// temporary. A writer reads the chunk, has its empty ids filled in, changes the cells and writes
// it back; a dirty marker under the same thread and row ids goes into the same batch, so that
// record and marker agree. Re-keying only queues deletes of the old keys, so the chunk has to be
// written under its new ids in that batch, or the row is lost.
bool IsTemp(const std::string& id) { return ID::IsTempId(id); }

}  // namespace

// Fills only what is empty, so a chunk found under other ids keeps them. On false the stored row
// is a different one and the cells must not be merged into it, though empty ids may already have
// been filled in.
bool InitializeChunk(const std::string& document_id, const std::string& thread_id,
                     const std::string& container_id, const std::string& row_id, CellChunk* chunk) {
  if (chunk->thread_id().empty()) chunk->set_thread_id(thread_id);
  if (chunk->document_id().empty()) chunk->set_document_id(document_id);
  if (chunk->container_id().empty() && !container_id.empty()) {
    chunk->set_container_id(container_id);
  }
  if (chunk->rows().empty()) {
    chunk->add_rows()->set_row_id(row_id);
    return true;
  }
  const std::string& stored_row_id = chunk->rows(0).row_id();
  if (stored_row_id == row_id) return true;
  // A row made here and its server id are the same row, seen before and after the save.
  if (IsTemp(stored_row_id) != IsTemp(row_id)) return true;
  LOG(ERROR) << "Found unexpected row mismatch " << stored_row_id << " " << row_id;
  return false;
}

// Replaces temporary ids only: a stored id that is not temporary stays, even where it differs from
// the argument. True means that the chunk changed and needs writing.
bool RekeyChunk(const std::string& document_id, const std::string& thread_id,
                const std::string& row_id, CellChunk* chunk, db::WriteBatch* batch) {
  // Copies, because the setters below overwrite the ids that the deletes still need.
  const std::string old_thread_id = chunk->thread_id();
  const std::string old_row_id = chunk->rows().empty() ? std::string() : chunk->rows(0).row_id();
  bool changed = false;
  bool key_changed = false;
  // The document is not part of the key, so this change alone leaves the stored records in place.
  if (IsTemp(chunk->document_id()) && chunk->document_id() != document_id) {
    chunk->set_document_id(document_id);
    changed = true;
  }
  if (IsTemp(old_thread_id) && old_thread_id != thread_id) {
    chunk->set_thread_id(thread_id);
    changed = key_changed = true;
  }
  if (IsTemp(old_row_id) && old_row_id != row_id) {
    chunk->mutable_rows(0)->set_row_id(row_id);
    changed = key_changed = true;
  }
  if (key_changed) {
    batch->Delete(ChunkKey(old_thread_id, old_row_id));
    batch->Delete(DirtyChunkKey(old_thread_id, old_row_id));
  }
  return changed;
}

bool AnyCellSection(const CellChunk& chunk,
                    const std::function<bool(const Section& section)>& predicate) {
  for (const CellChunk::Row& row : chunk.rows()) {
    for (const CellChunk::Cell& cell : row.cells()) {
      if (predicate(cell.cell_section())) return true;
    }
  }
  return false;
}

bool HasDirtyOrPendingCell(const CellChunk& chunk) {
  const std::unique_ptr<Type> handler = Type::Get(proto::id::CELL_SECTION);
  return AnyCellSection(chunk, [&](const Section& section) {
    return handler->dirty(section) || handler->pending(section);
  });
}

// Exactly two parents are read as row, then column: parents [r, c] give r here and c in CellColId.
// With any other count both come from the section's own id.
std::string CellRowId(const Section& section) {
  const auto& parents = section.parents().ids();
  return parents.size() == 2 ? parents[0] : ID::GetRowId(section.id());
}

std::string CellColId(const Section& section) {
  const auto& parents = section.parents().ids();
  return parents.size() == 2 ? parents[1] : ID::GetColId(section.id());
}

// With temporary thread t mapped to T and temporary row r mapped to R, the keys tried are t/r,
// T/R, then T/r. The first record found decides the result, even if it does not parse.
bool Storage::ReadChunk(CellChunk* chunk, bool follow_temp_ids, const leveldb::Slice& thread_id,
                        const leveldb::Slice& row_id) const {
  std::string value;
  if (const std::string key = ChunkKey(thread_id, row_id); Get(key, &value)) {
    return db_->ParseRecord(key, value, chunk);
  }
  if (!follow_temp_ids) return false;

  // The thread's or the row's temporary id may have been replaced since: try the server ids.
  std::string real_thread;
  // An unmapped temporary thread ends the search, whereas an unmapped row may still be found under
  // the thread's server id.
  if (IsTemp(thread_id.ToString()) && !Get(TempIdKey(thread_id), &real_thread)) return false;
  std::string real_row;
  if (IsTemp(row_id.ToString()) && !Get(TempIdKey(row_id), &real_row)) real_row.clear();

  const leveldb::Slice thread = real_thread.empty() ? thread_id : leveldb::Slice(real_thread);
  if (const std::string key = ChunkKey(thread, real_row); !real_row.empty() && Get(key, &value)) {
    return db_->ParseRecord(key, value, chunk);
  }
  if (const std::string key = ChunkKey(real_thread, row_id);
      !real_thread.empty() && Get(key, &value)) {
    return db_->ParseRecord(key, value, chunk);
  }
  return false;
}

void Storage::WriteChunk(const std::string& thread_id, const std::string& row_id, CellChunk* chunk,
                         db::WriteBatch* batch, Changes* changes) {
  batch->Put(ChunkKey(thread_id, row_id), chunk->SerializePartialAsString());
  const bool unsaved = HasDirtyOrPendingCell(*chunk);
  if (unsaved) {
    batch->Put(DirtyChunkKey(thread_id, row_id), leveldb::Slice());
  } else {
    // Clears the marker that an earlier write may have left, once nothing in the row is unsaved.
    batch->Delete(DirtyChunkKey(thread_id, row_id));
  }
  // A row with unsaved cells or a temporary id stays out of the checksums until a later write
  // finds it saved under its server id.
  if (!unsaved && !IsTemp(row_id)) checksum_->UpdateCellChunk(batch, *chunk);
  changes->AddCellSectionRow(chunk->document_id(), chunk->container_id(), row_id);
}

}  // namespace syncer
