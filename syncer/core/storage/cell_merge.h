// How the received cells of one spreadsheet row meet the cells stored for it. The writers that
// fold cells into a row (received payloads, save replies, editor updates) share this pairing and
// decide each cell's contents themselves. Pure: it works on a row in memory and reads nothing.

#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "proto/syncer.pb.h"

namespace syncer {

// A received cell, and the cell section of the row that it is folded into.
using CellMergeCallback = std::function<void(const Section& received, Section* cell)>;

// Pairs `cells` with the cells of `row`.
//
// A received cell is keyed by its column (CellColId); of two cells of one column the later wins.
// Each stored cell, in stored order, is paired with the received cell of its own column; failing
// that, of the column that `id_map` maps to its column in reverse (the stored cell then takes
// that column as its own); failing that, of the column that `id_map` maps its column to (the
// stored cell keeps its column). A paired cell without a section gets an empty one, and
// `on_existing` runs on it. Stored cells that pair with nothing are left alone. Then each
// received column that nothing paired with, in ascending byte order, is appended as a new cell
// with an empty section, and `on_new` runs on it. `id_map` may be empty; where two of its keys
// share a value, the reverse lookup takes the greater key.
void MergeCellsIntoRow(const std::vector<const Section*>& cells,
                       const std::map<std::string, std::string>& id_map, CellChunk::Row* row,
                       const CellMergeCallback& on_existing, const CellMergeCallback& on_new);

// The (thread id, row id) keys to look for a row's chunk under when it is not stored under its
// own, in order: a caller that knows the other ids of a thread or a row finds the chunk stored
// under them. Only when `id_map` is not empty and neither id is temporary; when the map has the
// row, under the mapped row in the thread, then in the mapped thread; otherwise under the row in
// the mapped thread.
std::vector<std::pair<std::string, std::string>> ChunkFallbackKeys(
    const std::string& thread_id, const std::string& row_id,
    const std::map<std::string, std::string>& id_map);

}  // namespace syncer
