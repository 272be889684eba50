#include "syncer/core/db/table_salvage.h"

#include <gtest/gtest.h>
#include <leveldb/iterator.h>
#include <leveldb/options.h>
#include <leveldb/table.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "syncer/core/db/db.h"
#include "syncer/leveldb_env/env.h"
#include "tests/support/files.h"

namespace syncer::db {
namespace {

namespace fs = std::filesystem;

leveldb::Env& FileLayer() { return leveldb::Win32::Win32Env::instance(); }

// A record as a table holds it: user key, sequence number, deletion, value.
using Record = std::tuple<std::string, std::uint64_t, bool, std::string>;

Options StoreOptions(bool filter) {
  Options options;
  options.set_create_if_missing(true);
  if (filter) options.set_bloom_filter_bits_per_key(10);
  return options;
}

// Letters in an order of no pattern, which snappy cannot shrink.
std::string Incompressible(std::size_t size, unsigned seed) {
  std::minstd_rand random(seed);
  std::string text(size, ' ');
  for (char& c : text) c = static_cast<char>('A' + random() % 58);
  return text;
}

// The one table of a store that wrote `keys` keys, overwrote every seventh and deleted every
// eleventh, all in one session, so that the table holds each version and each deletion. Every
// fiftieth value is long and cannot be compressed, so that its block is stored as it is.
std::string MakeTable(const test::TempFolder& folder, int keys, bool filter) {
  const std::string store = folder / "store";
  std::unique_ptr<DB> db;
  EXPECT_TRUE(Open(StoreOptions(filter), store, &db).ok());
  char key[16];
  for (int i = 0; i < keys; ++i) {
    std::snprintf(key, sizeof key, "key%05d", i);
    const std::string value =
        i % 50 == 7 ? Incompressible(5000, i) : "the value of " + std::string(key) + " is plain";
    EXPECT_TRUE(db->Put({}, key, value).ok());
  }
  leveldb::WriteBatch changes;
  for (int i = 0; i < keys; ++i) {
    std::snprintf(key, sizeof key, "key%05d", i);
    if (i % 7 == 0) changes.Put(key, "changed");
    if (i % 11 == 0) changes.Delete(key);
  }
  EXPECT_TRUE(db->Write({}, &changes).ok());
  db.reset();  // Settles the writes into a table.
  std::vector<std::string> tables;
  for (const auto& entry : fs::directory_iterator(store)) {
    if (entry.path().extension() == ".ldb") tables.push_back(entry.path());
  }
  EXPECT_EQ(tables.size(), 1u);
  return tables.empty() ? "" : tables.front();
}

// What LevelDB itself reads of the table through its index, checking every block.
std::vector<Record> ReadByLevelDB(const std::string& path) {
  std::uint64_t size = 0;
  EXPECT_TRUE(FileLayer().GetFileSize(path, &size).ok());
  leveldb::RandomAccessFile* opened = nullptr;
  EXPECT_TRUE(FileLayer().NewRandomAccessFile(path, &opened).ok());
  const std::unique_ptr<leveldb::RandomAccessFile> file(opened);
  leveldb::Options options;
  options.paranoid_checks = true;
  leveldb::Table* table = nullptr;
  const leveldb::Status status = leveldb::Table::Open(options, file.get(), size, &table);
  EXPECT_TRUE(status.ok()) << status.ToString();
  const std::unique_ptr<leveldb::Table> owned(table);
  std::vector<Record> records;
  if (!table) return records;
  leveldb::ReadOptions read;
  read.verify_checksums = true;
  const std::unique_ptr<leveldb::Iterator> it(table->NewIterator(read));
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    const std::string key = it->key().ToString();
    std::uint64_t tag = 0;
    for (int i = 7; i >= 0; --i)
      tag = (tag << 8) | static_cast<std::uint8_t>(key[key.size() - 8 + i]);
    records.emplace_back(key.substr(0, key.size() - 8), tag >> 8, (tag & 0xff) == 0,
                         it->value().ToString());
  }
  return records;
}

std::vector<Record> Salvaged(const std::string& path) {
  std::vector<Record> records;
  std::int64_t count = -1;
  const leveldb::Status status = ReadDataBlocks(
      FileLayer(), path,
      [&](const TableRecord& r) {
        records.emplace_back(r.user_key.ToString(), r.sequence, r.deletion, r.value.ToString());
      },
      &count);
  EXPECT_TRUE(status.ok()) << status.ToString();
  EXPECT_EQ(count, static_cast<std::int64_t>(records.size()));
  return records;
}

void Flip(std::string& bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ (1 << (at % 8)));
}

// A bit flipped in any byte of the index block, its trailer or the footer, with every data block
// whole: the table either still opens (the footer's padding is read by no one), or all that its
// data blocks hold is found without the index, each version and deletion with its own sequence
// number. With one data block and no filter, the index block's only key comes after the data
// block's, as a record's would: the walk must not get there.
TEST(TableSalvageTest, KeepsEveryDataBlockWhateverByteOfTheIndexOrFooterIsFlipped) {
  const struct {
    const char* table;
    int keys;
    bool filter;
  } cases[] = {
      {"many data blocks, some stored as they are, and a filter", 400, true},
      {"one data block, no filter", 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const test::TempFolder folder;
    const std::string path = MakeTable(folder, c.keys, c.filter);
    const std::vector<Record> whole = ReadByLevelDB(path);
    ASSERT_EQ(whole, Salvaged(path));
    int deletions = 0;
    for (const Record& record : whole) deletions += std::get<2>(record);
    ASSERT_GT(deletions, 0);
    ASSERT_GT(whole.size(), static_cast<std::size_t>(c.keys));  // Overwritten keys, twice.

    const std::string bytes = test::ReadFile(path);
    const std::size_t index = test::TableIndexOffset(bytes);
    int still_open = 0, salvaged = 0;
    for (std::size_t at = index; at < bytes.size(); ++at) {
      std::string damaged = bytes;
      Flip(damaged, at);
      test::WriteFile(path, damaged);
      const leveldb::Status status = OpenTable(FileLayer(), path);
      if (status.ok()) {
        ++still_open;
        continue;
      }
      EXPECT_TRUE(status.IsCorruption()) << at << ": " << status.ToString();
      EXPECT_EQ(Salvaged(path), whole) << "byte " << at - index << " after the index's start";
      ++salvaged;
    }
    // Every flip in the index block and its trailer is found; of the footer's 48 bytes, some are
    // padding.
    EXPECT_GE(salvaged, static_cast<int>(bytes.size() - 48 - index)) << still_open;
    EXPECT_LT(still_open, 40) << salvaged;
    RecordProperty(std::string(c.table) + ": flips salvaged, still open, records",
                   std::to_string(salvaged) + ", " + std::to_string(still_open) + ", " +
                       std::to_string(whole.size()));
  }
}

// Damage in a data block as well as in the index: what comes before the damaged block is kept,
// and nothing after it, where no block can be told from damage. LevelDB, reading through the
// whole index, skips just the damaged block, which shows where it starts.
TEST(TableSalvageTest, StopsAtTheFirstDataBlockThatDoesNotRead) {
  const test::TempFolder folder;
  const std::string path = MakeTable(folder, 400, true);
  const std::vector<Record> whole = ReadByLevelDB(path);
  std::string bytes = test::ReadFile(path);
  const std::size_t index = test::TableIndexOffset(bytes);
  Flip(bytes, index / 3);
  test::WriteFile(path, bytes);
  const std::vector<Record> around = ReadByLevelDB(path);
  ASSERT_LT(around.size(), whole.size());
  const std::size_t before = static_cast<std::size_t>(
      std::mismatch(around.begin(), around.end(), whole.begin()).first - around.begin());
  ASSERT_GT(before, 0u);

  Flip(bytes, index + 10);
  test::WriteFile(path, bytes);
  ASSERT_TRUE(OpenTable(FileLayer(), path).IsCorruption());
  EXPECT_EQ(Salvaged(path), std::vector<Record>(whole.begin(), whole.begin() + before));
}

// The log that a salvage writes, repaired into a store beside an older table: each record keeps
// its place among the versions of its key, so that neither an older value nor a deleted one comes
// back.
TEST(TableSalvageTest, RepairKeepsEachRecordAsTheTableHeldIt) {
  const test::TempFolder folder;
  const std::string store = folder / "store";
  const Options options = StoreOptions(true);
  std::unique_ptr<DB> db;
  ASSERT_TRUE(Open(options, store, &db).ok());
  for (const char* key : {"a", "b", "c"})
    ASSERT_TRUE(db->Put({}, key, std::string("old ") + key).ok());
  db.reset();
  std::vector<fs::path> older;
  for (const auto& entry : fs::directory_iterator(store)) {
    if (entry.path().extension() == ".ldb") older.push_back(entry.path());
  }
  ASSERT_EQ(older.size(), 1u);

  ASSERT_TRUE(Open(options, store, &db).ok());
  ASSERT_TRUE(db->Put({}, "a", "new a").ok());
  leveldb::WriteBatch deletion;
  deletion.Delete("b");
  ASSERT_TRUE(db->Write({}, &deletion).ok());
  db.reset();
  fs::path newer;
  for (const auto& entry : fs::directory_iterator(store)) {
    if (entry.path().extension() == ".ldb" && entry.path() != older.front()) newer = entry.path();
  }
  ASSERT_FALSE(newer.empty());
  std::string bytes = test::ReadFile(newer);
  Flip(bytes, test::TableIndexOffset(bytes) + 3);
  test::WriteFile(newer, bytes);
  ASSERT_TRUE(OpenTable(FileLayer(), newer).IsCorruption());

  std::int64_t kept = 0;
  ASSERT_TRUE(SalvageTable(FileLayer(), newer, store + "/000100.log", &kept).ok());
  EXPECT_EQ(kept, 2);
  fs::remove(newer);
  ASSERT_TRUE(RepairDB(store, options).ok());
  ASSERT_TRUE(Open(options, store, &db).ok());
  ASSERT_TRUE(db->CompactWhole().ok());
  std::string value;
  ASSERT_TRUE(db->Get({}, "a", &value).ok());
  EXPECT_EQ(value, "new a");
  EXPECT_TRUE(db->Get({}, "b", &value).IsNotFound()) << value;
  ASSERT_TRUE(db->Get({}, "c", &value).ok());
  EXPECT_EQ(value, "old c");
}

}  // namespace
}  // namespace syncer::db
