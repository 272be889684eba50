/*
 * Tests how received cells are matched with the stored cells of a row, and which fallback keys a
 * chunk is looked up under. Merge turns short tables into protos, runs MergeCellsIntoRow and logs
 * its callbacks as strings, so one comparison covers which callback ran, on which pair and in what
 * order. The row's columns are compared separately, because a match can rename a stored column.
 * ChunkFallbackKeys needs no such setup and is compared directly.
 */
#include "syncer/core/storage/cell_merge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace syncer {
namespace {

using IdMap = std::map<std::string, std::string>;

// A received cell: its id, and its parents when it names any.
struct Cell {
  // Not explicit and with a default for the parents, so that a table can write a cell as just
  // {"s:r;b"}. The stored cells below work the same way.
  Cell(std::string id, std::vector<std::string> parents = {})
      : id(std::move(id)), parents(std::move(parents)) {}
  std::string id;
  std::vector<std::string> parents;
};

// A stored cell: its column, and whether it carries a section (whose id is "stored:" + column).
struct Stored {
  Stored(std::string col_id, bool has_section = true)
      : col_id(std::move(col_id)), has_section(has_section) {}
  std::string col_id;
  bool has_section;
};

struct Outcome {
  // "E received>stored" for on_existing, "N received>column" for on_new, in call order.
  std::vector<std::string> calls;
  // The row's columns afterwards.
  std::vector<std::string> columns;
};

// The stored section ids name their original column. A log entry such as "E s:r;real>stored:temp"
// therefore still shows which cell was matched after its column has changed.
Outcome Merge(const std::vector<Stored>& stored, const std::vector<Cell>& received,
              const IdMap& id_map) {
  CellChunk::Row row;
  for (const Stored& s : stored) {
    CellChunk::Cell* cell = row.add_cells();
    cell->set_col_id(s.col_id);
    if (s.has_section) cell->mutable_cell_section()->set_id("stored:" + s.col_id);
  }
  // Sized in full before pointers to its elements are taken, since growing it later would leave
  // those pointers dangling.
  std::vector<Section> sections(received.size());
  std::vector<const Section*> cells;
  for (std::size_t i = 0; i < received.size(); ++i) {
    sections[i].set_id(received[i].id);
    for (const std::string& parent : received[i].parents) {
      sections[i].mutable_parents()->add_ids(parent);
    }
    cells.push_back(&sections[i]);
  }

  Outcome outcome;
  MergeCellsIntoRow(
      cells, id_map, &row,
      [&](const Section& in, Section* cell) {
        outcome.calls.push_back("E " + in.id() + ">" + cell->id());
      },
      [&](const Section& in, Section* cell) {
        // A new cell is handed over with an empty section, for the callback to fill.
        EXPECT_EQ(cell->ByteSizeLong(), 0u);
        // By the time of the call the new cell is already the last one in the row and has its
        // column, so the log can read it from there.
        outcome.calls.push_back("N " + in.id() + ">" + row.cells(row.cells_size() - 1).col_id());
      });
  for (const CellChunk::Cell& cell : row.cells()) outcome.columns.push_back(cell.col_id());
  return outcome;
}

TEST(CellMergeTest, PairsReceivedCellsWithStoredCellsByColumn) {
  using V = std::vector<std::string>;
  // The column of a received cell is the part of its id after the semicolon, or its second parent
  // when it has two. Stored columns match directly or through the map in either direction. With
  // real -> temp, a stored "temp" matches a received "real" and is renamed; with old -> new, a
  // stored "old" matches a received "new" and keeps its name. A stored cell is used once: when
  // "k1" and "k2" both map to "v", "k2" gets it and "k1" is appended.
  const struct {
    const char* name;
    std::vector<Stored> stored;
    std::vector<Cell> received;
    IdMap id_map;
    V calls;
    V columns;
  } cases[] = {
      {"new cells follow in column order, not arrival order",
       {},
       {{"s:r;b"}, {"s:r;a"}},
       {},
       {"N s:r;a>a", "N s:r;b>b"},
       {"a", "b"}},
      {"of two cells of one column only the later counts",
       {},
       {{"s:r;a"}, {"x", {"r", "a"}}},
       {},
       {"N x>a"},
       {"a"}},
      {"one parent: keyed by the column of the cell's own id",
       {},
       {{"s:r;c", {"p"}}},
       {},
       {"N s:r;c>c"},
       {"c"}},
      {"stored cells pair in stored order, then the rest are appended",
       {{"b"}, {"z"}, {"a"}},
       {{"s:r;c"}, {"s:r;a"}, {"s:r;b"}},
       {},
       {"E s:r;b>stored:b", "E s:r;a>stored:a", "N s:r;c>c"},
       {"b", "z", "a", "c"}},
      {"a stored cell without a section gets an empty one",
       {{"a", false}},
       {{"s:r;a"}},
       {},
       {"E s:r;a>"},
       {"a"}},
      {"a stored column that the map reaches from a received one takes that column",
       {{"temp"}},
       {{"s:r;real"}},
       {{"real", "temp"}},
       {"E s:r;real>stored:temp"},
       {"real"}},
      {"a stored column that the map takes to a received one keeps its column",
       {{"old"}},
       {{"s:r;new"}},
       {{"old", "new"}},
       {"E s:r;new>stored:old"},
       {"old"}},
      {"of two keys with one value, the reverse lookup takes the greater",
       {{"v"}},
       {{"s:r;k1"}, {"s:r;k2"}},
       {{"k1", "v"}, {"k2", "v"}},
       {"E s:r;k2>stored:v", "N s:r;k1>k1"},
       {"k2", "k1"}},
      {"a map entry for a column nobody sent pairs nothing",
       {{"old"}},
       {{"s:r;b"}},
       {{"old", "gone"}, {"x", "old"}},
       {"N s:r;b>b"},
       {"old", "b"}},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Merge(c.stored, c.received, c.id_map);
    EXPECT_EQ(outcome.calls, c.calls) << c.name;
    EXPECT_EQ(outcome.columns, c.columns) << c.name;
  }
}

TEST(CellMergeTest, UnpairedStoredCellsAreLeftAlone) {
  CellChunk::Row row;
  row.add_cells()->set_col_id("a");  // No section, and none is added.
  // Null callbacks will do here, because with no received cells there is nothing to call them for.
  MergeCellsIntoRow({}, {}, &row, nullptr, nullptr);
  ASSERT_EQ(row.cells_size(), 1);
  EXPECT_FALSE(row.cells(0).has_cell_section());
}

TEST(CellMergeTest, FallbackKeysFollowTheIdMapOnlyForServerIds) {
  using Keys = std::vector<std::pair<std::string, std::string>>;
  const IdMap both{{"T", "temp:Aabc1"}, {"R", "temp:Cabc2"}};
  // The pair asked for is not repeated among the keys. If the row maps, its temp id is used in
  // both keys: first with the thread as given, then with the thread's temp id if there is one. If
  // only the thread maps, its temp id goes with the row as given. A thread or row that is a temp
  // id already gives no keys, even when the other would map.
  const struct {
    std::string thread, row;
    IdMap id_map;
    Keys keys;
  } cases[] = {
      {"T", "R", {}, {}},
      {"T", "R", both, {{"T", "temp:Cabc2"}, {"temp:Aabc1", "temp:Cabc2"}}},
      {"T", "R", {{"R", "temp:Cabc2"}}, {{"T", "temp:Cabc2"}}},
      {"T", "R", {{"T", "temp:Aabc1"}}, {{"temp:Aabc1", "R"}}},
      {"T", "S", both, {{"temp:Aabc1", "S"}}},
      {"temp:Aabc1", "R", both, {}},
      {"T", "temp:Cabc2", both, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChunkFallbackKeys(c.thread, c.row, c.id_map), c.keys) << c.thread << " " << c.row;
  }
}

}  // namespace
}  // namespace syncer
