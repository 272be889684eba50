// Editor updates: while someone types, the editor sends the sections and cells it changed, and
// they are merged into the stored copies, marked dirty for the save loop and written in one batch.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "proto/rollouts.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// A personal thread that is worked in comes back to the top of the inbox, at most once this often.
constexpr std::int64_t INBOX_BUMP_INTERVAL_USEC_ = 86'400'000'000;  // A day.

// Removes the cells whose sections are among `sections`.
void RemoveCells(const std::set<const Section*>& sections, CellChunk::Row* row) {
  auto* cells = row->mutable_cells();
  for (int i = cells->size() - 1; i >= 0; --i) {
    if (sections.count(&cells->Get(i).cell_section())) cells->DeleteSubrange(i, 1);
  }
}

}  // namespace

bool Storage::UpdateFromEditor(const std::string& thread_id, const std::string& document_id,
                               const DocumentData& data, Changes* changes,
                               const std::vector<std::string>& section_ids,
                               const proto::rollouts::RolloutState& rollouts) {
  ScopedLock lock(this);
  db::WriteBatch batch;
  // What the editor sent is merged into the stored copies, or into nothing where none is stored: a
  // read that fails refuses the write.
  const WriteState state(this, &batch);

  std::vector<std::shared_ptr<Section>> sections;
  std::map<std::string, std::vector<const Section*>> rows;
  for (const Section& section : data.sections()) {
    if (ID::Type(section.id()) == proto::id::CELL_SECTION) {
      rows[CellRowId(section)].push_back(&section);
    } else {
      sections.push_back(std::make_shared<Section>(section));
    }
  }
  std::vector<std::shared_ptr<Section>> stored;
  if (rollouts.syncer_position_path_update()) AddPositionUpdates(section_ids, &sections, &stored);

  std::vector<std::unique_ptr<Section>> merged;
  for (const std::shared_ptr<Section>& sent : sections) {
    auto local = std::make_unique<Section>();
    // A temporary id that the service has replaced finds the section under its server id.
    const bool exists = Read(sent->id(), local.get(), /*follow_temp_ids=*/true);
    Section input = *sent;
    if (MergeEditorSections(thread_id, document_id, input, *local, exists, /*is_cell=*/false)) {
      merged.push_back(std::move(local));
    }
  }
  std::vector<std::shared_ptr<CellChunk>> chunks;
  for (const auto& [row_id, cells] : rows) {
    MergeEditorCellRow(thread_id, document_id, row_id, cells, &chunks);
  }
  if (merged.empty() && chunks.empty()) return true;

  std::vector<const Message*> objects;
  for (const auto& section : merged) objects.push_back(section.get());
  Thread thread;
  const std::int64_t now = timestamp();
  if (Read(thread_id, &thread, /*follow_temp_ids=*/true) && thread.personal() &&
      thread.inbox_position() < now - INBOX_BUMP_INTERVAL_USEC_) {
    thread.set_inbox_position(now);
    thread.add_dirty(Thread::kInboxPositionFieldNumber);
    objects.push_back(&thread);
  }
  std::vector<CellChunk*> chunk_pointers;
  for (const auto& chunk : chunks) chunk_pointers.push_back(chunk.get());
  return WriteObjects(objects, chunk_pointers, &batch, changes);
}

void Storage::MergeEditorCellRow(const std::string& thread_id, const std::string& document_id,
                                 const std::string& row_id,
                                 const std::vector<const Section*>& cells,
                                 std::vector<std::shared_ptr<CellChunk>>* chunks) {
  // The editor may still name a column by the temporary id that the service has since replaced,
  // while the stored cells carry the server id: the map pairs them.
  std::set<std::string> temp_columns;
  for (const Section* cell : cells) {
    if (std::string column = CellColId(*cell); ID::IsTempId(column)) {
      temp_columns.insert(std::move(column));
    }
  }
  std::map<std::string, std::string> id_map;
  for (const std::string& column : temp_columns) {
    std::string real_id;
    if (Get(TempIdKey(column), &real_id)) id_map[real_id] = column;
  }
  // It may name the thread by its temporary id too, having read the document before the service
  // named the thread. The thread's rows moved under the server id in the write that named it, and
  // the service's copies of them and the answers to their saves are merged there; a row new to the
  // store starts there as well, or the claim of its cells would never be settled.
  std::string chunk_thread_id = thread_id;
  if (std::string real_id; ID::IsTempId(thread_id) && Get(TempIdKey(thread_id), &real_id)) {
    chunk_thread_id = std::move(real_id);
  }

  // A cell that the merge refuses leaves the row as it was.
  bool changed = false;
  std::set<const Section*> refused;
  const auto merge_stored = [&](const Section& received, Section* cell) {
    Section input = received;
    Section local = *cell;
    if (!MergeEditorSections(thread_id, document_id, input, local, /*exists=*/true,
                             /*is_cell=*/true)) {
      return;
    }
    *cell = std::move(local);
    changed = true;
  };
  const auto merge_new = [&](const Section& received, Section* cell) {
    Section input = received;
    if (MergeEditorSections(thread_id, document_id, input, *cell, /*exists=*/false,
                            /*is_cell=*/true)) {
      changed = true;
    } else {
      refused.insert(cell);
    }
  };
  const auto keep_chunk = [&](CellChunk* chunk) {
    RemoveCells(refused, chunk->mutable_rows(0));
    if (changed) chunks->push_back(std::make_shared<CellChunk>(*chunk));
  };
  MergeCellsIntoChunk(chunk_thread_id, document_id, /*container_id=*/std::string(), row_id, cells,
                      id_map, /*follow_temp_ids=*/true, merge_stored, merge_new, keep_chunk);
}

}  // namespace syncer
