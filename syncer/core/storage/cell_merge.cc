// The pairing of received cells with a row's stored cells, and the store's side of it: finding
// the chunk that a row is stored in, also across a temporary id and its server id.

#include "syncer/core/storage/cell_merge.h"

#include <set>

#include "syncer/core/base/id.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using IdMap = std::map<std::string, std::string>;

// Value to key; of two keys with one value, the greater, which comes later.
IdMap Reverse(const IdMap& id_map) {
  IdMap reverse;
  for (const auto& [key, value] : id_map) reverse[value] = key;
  return reverse;
}

const std::string* Find(const IdMap& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

void MergeCellsIntoRow(const std::vector<const Section*>& cells, const IdMap& id_map,
                       CellChunk::Row* row, const CellMergeCallback& on_existing,
                       const CellMergeCallback& on_new) {
  const IdMap reverse = Reverse(id_map);
  std::map<std::string, const Section*> by_column;
  for (const Section* cell : cells) by_column[CellColId(*cell)] = cell;

  // The received column that a stored cell stands for, and whether the cell takes it as its own.
  const auto pair_with = [&](CellChunk::Cell* stored) -> const std::string* {
    if (by_column.count(stored->col_id())) return &stored->col_id();
    if (const std::string* key = Find(reverse, stored->col_id()); key && by_column.count(*key)) {
      stored->set_col_id(*key);
      return &stored->col_id();
    }
    if (const std::string* value = Find(id_map, stored->col_id());
        value && by_column.count(*value)) {
      return value;
    }
    return nullptr;
  };

  std::set<std::string> handled;
  for (CellChunk::Cell& stored : *row->mutable_cells()) {
    const std::string* column = pair_with(&stored);
    if (!column) continue;
    handled.insert(*column);
    on_existing(*by_column.at(*column), stored.mutable_cell_section());
  }

  for (const auto& [column, received] : by_column) {
    if (handled.count(column)) continue;
    CellChunk::Cell* cell = row->add_cells();
    cell->set_col_id(column);
    on_new(*received, cell->mutable_cell_section());
  }
}

std::vector<std::pair<std::string, std::string>> ChunkFallbackKeys(const std::string& thread_id,
                                                                   const std::string& row_id,
                                                                   const IdMap& id_map) {
  if (id_map.empty() || ID::IsTempId(thread_id) || ID::IsTempId(row_id)) return {};
  const std::string* mapped_thread = Find(id_map, thread_id);
  const std::string* mapped_row = Find(id_map, row_id);
  std::vector<std::pair<std::string, std::string>> keys;
  if (mapped_row) {
    keys.emplace_back(thread_id, *mapped_row);
    if (mapped_thread) keys.emplace_back(*mapped_thread, *mapped_row);
  } else if (mapped_thread) {
    keys.emplace_back(*mapped_thread, row_id);
  }
  return keys;
}

void Storage::MergeCellsIntoChunk(const std::string& thread_id, const std::string& document_id,
                                  const std::string& container_id, const std::string& row_id,
                                  const std::vector<const Section*>& cells, const IdMap& id_map,
                                  bool follow_temp_ids, const CellCallback& on_existing,
                                  const CellCallback& on_new, const ChunkCallback& on_chunk) {
  CellChunk chunk;
  bool found = ReadChunk(&chunk, follow_temp_ids, thread_id, row_id);

  if (!found) {
    for (const auto& [thread, row] : ChunkFallbackKeys(thread_id, row_id, id_map)) {
      if ((found = ReadChunk(&chunk, /*follow_temp_ids=*/false, thread, row))) break;
    }
  }
  // A chunk found under other ids keeps them: re-keying it is the caller's.
  if (!InitializeChunk(document_id, thread_id, container_id, row_id, &chunk)) return;
  MergeCellsIntoRow(cells, id_map, chunk.mutable_rows(0), on_existing, on_new);
  on_chunk(&chunk);
}

void Storage::MergeCellsIntoChunk(const std::string& thread_id, const std::string& document_id,
                                  const std::string& container_id, const std::string& row_id,
                                  const std::vector<const Section*>& cells, bool follow_temp_ids,
                                  const CellCallback& on_existing, const CellCallback& on_new,
                                  const ChunkCallback& on_chunk) {
  MergeCellsIntoChunk(thread_id, document_id, container_id, row_id, cells, IdMap(), follow_temp_ids,
                      on_existing, on_new, on_chunk);
}

}  // namespace syncer
