// The cells of a save response: answered cells are merged row by row into their chunks, which
// take the server ids of a thread, row or column made here; the chunks of a thread that received
// its server id move under it, joining any that the service sent there meanwhile; and the claims
// of cells that the response leaves out are withdrawn.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "syncer/core/base/log.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/save_merge.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using IdMap = std::map<std::string, std::string>;
// The cells of one entry by row id, in ascending order.
using Rows = std::map<std::string, std::vector<const Section*>>;

// Puts the cells of `local` that carry edits the answer has not settled (dirty, or pending and
// not answered) into `held`, in place of its copies, and adds those that it lacks.
void MergeUnsettledCells(const CellChunk& local, const std::set<std::string>& answered_ids,
                         CellChunk* held) {
  if (local.rows().empty() || held->rows().empty()) return;
  const std::unique_ptr<Type> handler = Type::Get(proto::id::CELL_SECTION);
  CellChunk::Row* row = held->mutable_rows(0);
  for (const CellChunk::Cell& cell : local.rows(0).cells()) {
    const Section& section = cell.cell_section();
    const auto same = std::ranges::find_if(*row->mutable_cells(), [&](const CellChunk::Cell& c) {
      return c.cell_section().id() == section.id();
    });
    if (same == row->mutable_cells()->end()) {
      *row->add_cells() = cell;
      continue;
    }
    const bool unsettled = handler->dirty(section) ||
                           (handler->pending(section) && !answered_ids.contains(section.id()));
    if (unsettled) *same = cell;
  }
}

}  // namespace

void Storage::NoteAnsweredCells(const Payload& response, SaveMerge* merge, Changes* changes) const {
  for (const Payload::DocumentCellSections& entry : response.document_cell_sections()) {
    for (const Section& cell : entry.cell_sections()) {
      // A cell without a row is not merged, and so stays claimed.
      if (cell.parents().ids().empty()) continue;
      merge->answered_ids.insert(cell.id());
      if (const std::string temp_id = SavedTempId(cell.id(), cell.temp_id()); !temp_id.empty()) {
        changes->AddTempId(temp_id, cell.id());
        merge->answered_ids.insert(temp_id);
      }
    }
  }
}

bool Storage::MergeSavedCells(const Payload& response, Changes* changes) {
  bool all_written = true;
  for (const Payload::DocumentCellSections& entry : response.document_cell_sections()) {
    Rows rows;
    std::set<std::string> parent_ids;
    for (const Section& cell : entry.cell_sections()) {
      const auto& parents = cell.parents().ids();
      if (parents.empty()) {
        LOG(ERROR) << "No row_id for " << cell.id();
        continue;
      }
      rows[parents[0]].push_back(&cell);
      if (parents.size() < 2) {
        LOG(ERROR) << "Not enough parents for " << cell.id();
      } else {
        parent_ids.insert(parents[0]);
        parent_ids.insert(parents[1]);
      }
    }

    // The ids that the thread and the row and column sections had here, for finding the chunks
    // still stored under them.
    IdMap id_map;
    if (Thread thread; Read(entry.thread_id(), &thread, /*follow_temp_ids=*/false)) {
      id_map[entry.thread_id()] = thread.temp_id();
    }
    for (const std::string& parent_id : parent_ids) {
      Section parent;
      if (Read(parent_id, &parent, /*follow_temp_ids=*/false) && !parent.temp_id().empty()) {
        id_map[parent_id] = parent.temp_id();
      }
    }

    for (const auto& [row_id, cells] : rows) {
      all_written &= MergeSavePayloadsCells(entry.thread_id(), entry.document_id(),
                                            entry.spreadsheet_id(), row_id, cells, id_map, changes);
    }
  }
  return all_written;
}

bool Storage::MergeSavePayloadsCells(const std::string& thread_id, const std::string& document_id,
                                     const std::string& spreadsheet_id, const std::string& row_id,
                                     const std::vector<const Section*>& cells, const IdMap& id_map,
                                     Changes* changes) {
  DiscardWrite();
  db::WriteBatch* batch = write_state()->batch();
  const std::unique_ptr<Type> cell_handler = Type::Get(proto::id::CELL_SECTION);
  bool changed = false;
  MergeCellsIntoChunk(
      thread_id, document_id, spreadsheet_id, row_id, cells, id_map, /*follow_temp_ids=*/false,
      [&](const Section& received, Section* stored) {
        const std::unique_ptr<Message> merged = MergeSavePayloadsObjects(
            received.id(), *cell_handler, received, stored, /*from_temp_id=*/false, /*found=*/true);
        if (!merged) return;
        stored->CopyFrom(*merged);
        changed = true;
      },
      [&](const Section& received, Section* cell) {
        const std::unique_ptr<Message> merged = MergeSavePayloadsObjects(
            received.id(), *cell_handler, received, cell, /*from_temp_id=*/false, /*found=*/false);
        cell->CopyFrom(*merged);
        changed = true;
      },
      [&](CellChunk* chunk) {
        changed |= RekeyChunk(document_id, thread_id, row_id, chunk, batch);
        if (changed) WriteChunk(thread_id, row_id, chunk, batch, changes);
      });
  return !changed || CommitWrite(changes);
}

void Storage::MoveNamedThreadChunks(const std::string& temp_thread_id, const std::string& thread_id,
                                    const std::string& document_id, const SaveMerge& merge,
                                    db::WriteBatch* batch) {
  // The editor learns of these rows with the thread's new id, not one by one.
  Changes moved(Changes::LOCAL);
  for (db::PrefixScan scan(*db_, ChunkKey(temp_thread_id)); scan.Valid(); scan.Next()) {
    CellChunk chunk;
    if (!db_->ParseRecord(scan.key(), scan.value(), &chunk)) continue;
    const std::string row_id = scan.rest().ToString();
    // The row may be held under the real id already: a save whose answer was lost was carried
    // out, and the service's copy came since. Its cells are the service's; the local ones go
    // over them only with edits that this answer does not settle.
    if (CellChunk named_chunk;
        ReadChunk(&named_chunk, /*follow_temp_ids=*/false, thread_id, row_id)) {
      MergeUnsettledCells(chunk, merge.answered_ids, &named_chunk);
      chunk = std::move(named_chunk);
    }
    chunk.set_thread_id(thread_id);
    chunk.set_document_id(document_id);
    batch->Delete(scan.key());
    batch->Delete("d" + scan.key().ToString());
    WriteChunk(thread_id, row_id, &chunk, batch, &moved);
  }
}

bool Storage::RevertUnansweredCells(const Payload& request, const SaveMerge& merge,
                                    Changes* changes) {
  for (const Payload::DocumentCellSections& entry : request.document_cell_sections()) {
    Rows rows;
    for (const Section& cell : entry.cell_sections()) {
      if (merge.answered_ids.contains(cell.id())) continue;
      if (cell.parents().ids().empty()) {
        LOG(ERROR) << "No parent ids for " << cell.id();
        continue;
      }
      rows[cell.parents().ids(0)].push_back(&cell);
    }

    for (const auto& [row_id, cells] : rows) {
      DiscardWrite();
      db::WriteBatch* batch = write_state()->batch();
      bool changed = false;
      MergeCellsIntoChunk(
          entry.thread_id(), entry.document_id(), /*container_id=*/std::string(), row_id, cells,
          /*follow_temp_ids=*/true,
          [&](const Section&, Section* stored) {
            RevertSavePayloadsObject(stored, stored->id());
            changed = true;
          },
          // The engine has appended an empty cell, which is stored only with a reverted one.
          [](const Section&, Section*) {},
          [&](CellChunk* chunk) {
            if (changed)
              WriteChunk(chunk->thread_id(), chunk->rows(0).row_id(), chunk, batch, changes);
          });
      if (!CommitWrite(changes)) return false;
    }
  }
  return true;
}

}  // namespace syncer
