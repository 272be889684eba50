// The cells of a received payload: each entry is one unit, and each of its rows is merged into the
// row's stored chunk, cell by cell, where the received cell is newer and the stored one unedited.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// The received cells of one entry by row, in payload order within a row.
using Rows = std::map<std::string, std::vector<const Section*>>;

}  // namespace

bool Storage::ApplyCellEntry(const Payload::DocumentCellSections& entry,
                             std::map<std::string, bool>* stored_sections, Changes* changes) {
  // A cell is kept only when both its row and its column are stored here; each parent is read
  // once per payload.
  const auto is_stored = [&](const std::string& id) {
    const auto [it, inserted] = stored_sections->try_emplace(id, false);
    if (inserted) {
      Section section;
      it->second = Read(id, &section, /*follow_temp_ids=*/false);
    }
    return it->second;
  };
  Rows rows;
  for (const Section& cell : entry.cell_sections()) {
    const auto& parents = cell.parents().ids();
    if (parents.size() < 2 || !is_stored(parents[0]) || !is_stored(parents[1])) continue;
    rows[parents[0]].push_back(&cell);
  }

  ScopedLock lock(this);
  db::WriteBatch batch;
  WriteState state(this, &batch);
  for (const auto& [row_id, cells] : rows) {
    if (!ApplyCellSections(entry.thread_id(), entry.document_id(), entry.spreadsheet_id(), row_id,
                           cells, changes)) {
      return false;
    }
  }
  return true;
}

bool Storage::ApplyCellSections(const std::string& thread_id, const std::string& document_id,
                                const std::string& spreadsheet_id, const std::string& row_id,
                                const std::vector<const Section*>& cells, Changes* changes) {
  db::WriteBatch* const batch = write_state()->batch();
  const std::unique_ptr<Type> handler = Type::Get(proto::id::CELL_SECTION);
  bool changed = false;

  // Cells are newer by sequence, then modality; a cell with local edits is the save's to settle.
  const auto on_existing = [&](const Section& received, Section* stored) {
    if (received.sequence() < stored->sequence()) return;
    if (received.sequence() == stored->sequence() && received.modality() == stored->modality()) {
      return;
    }
    if (handler->dirty(*stored) || handler->pending(*stored)) return;
    stored->CopyFrom(received);
    changed = true;
  };
  const auto on_new = [&](const Section& received, Section* cell) {
    cell->CopyFrom(received);
    changed = true;
  };
  const auto on_chunk = [&](CellChunk* chunk) {
    if (changed) WriteChunk(thread_id, row_id, chunk, batch, changes);
  };
  MergeCellsIntoChunk(thread_id, document_id, spreadsheet_id, row_id, cells,
                      /*follow_temp_ids=*/false, on_existing, on_new, on_chunk);
  return !changed || CommitWrite(changes);
}

}  // namespace syncer
