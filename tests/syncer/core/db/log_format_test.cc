#include "syncer/core/db/log_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leveldb/db.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "syncer/core/db/crc32c.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/descriptor.h"
#include "syncer/core/db/options.h"
#include "syncer/leveldb_env/env.h"
#include "tests/support/files.h"

namespace syncer::db {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t BLOCK_ = 32 * 1024;

leveldb::Env& FileLayer() { return leveldb::Win32::Win32Env::instance(); }

std::vector<std::string> Records(const std::string& path, LogReading* reading) {
  std::vector<std::string> records;
  const leveldb::Status status = ReadLog(
      FileLayer(), path,
      [&](const leveldb::Slice& record) { records.push_back(record.ToString()); }, reading);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return records;
}

void WriteLog(const std::string& path, const std::vector<std::string>& records) {
  leveldb::WritableFile* file = nullptr;
  ASSERT_TRUE(FileLayer().NewWritableFile(path, &file).ok());
  LogWriter writer(file);
  for (const std::string& record : records) ASSERT_TRUE(writer.Add(record).ok());
  ASSERT_TRUE(writer.Finish().ok());
}

std::vector<fs::path> FilesEndingWith(const std::string& folder, const std::string& suffix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().string().ends_with(suffix)) found.push_back(entry.path());
  }
  return found;
}

// The descriptor that the store's CURRENT names, judged from one listing of the folder through
// `env`, as a start judges it.
leveldb::Status ReadStoreDescriptor(leveldb::Env& env, const std::string& store,
                                    std::optional<Descriptor>* descriptor) {
  descriptor->reset();
  std::vector<std::string> names;
  std::optional<std::string> name;
  leveldb::Status status = env.GetChildren(store, &names);
  if (status.ok()) status = CurrentDescriptor(env, store, names, &name);
  if (status.ok() && name) status = ReadDescriptorAt(env, store + "/" + *name, descriptor);
  return status;
}

// Makes a store at `path` that holds the write "a" = "1", which its close settles into a table.
void MakeStoreWithATable(const std::string& path) {
  Options options;
  options.set_create_if_missing(true);
  std::unique_ptr<DB> db;
  ASSERT_TRUE(Open(options, path, &db).ok());
  ASSERT_TRUE(db->Put({}, "a", "1").ok());
}

// What LevelDB itself writes reads whole, and what is written here reads back the same in LevelDB's
// own open.
TEST(LogFormatTest, ReadsAndWritesWhatLevelDBDoes) {
  const test::TempFolder folder;
  Options options;
  options.set_create_if_missing(true);
  std::unique_ptr<DB> db;
  ASSERT_TRUE(Open(options, folder / "store", &db).ok());
  // Small writes, and some that span blocks.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(
        db->Put({}, std::to_string(i), std::string(i % 5 == 0 ? 70'000 : 10 * i, 'v')).ok());
  }
  const std::vector<fs::path> logs = FilesEndingWith(folder / "store", ".log");
  ASSERT_EQ(logs.size(), 1u);
  LogReading reading;
  const std::vector<std::string> records = Records(logs.front(), &reading);
  EXPECT_EQ(reading.records, 40);
  EXPECT_EQ(reading.dropped, 0);
  EXPECT_FALSE(reading.damaged);
  db.reset();

  // The store's log, as the store left it, written anew in place of a log of the closed store.
  const test::TempFolder copy;
  {
    ASSERT_TRUE(Open(options, copy / "store", &db).ok());
    db.reset();
  }
  const std::vector<fs::path> empty = FilesEndingWith(copy / "store", ".log");
  ASSERT_EQ(empty.size(), 1u);
  WriteLog(empty.front(), records);
  ASSERT_TRUE(Open(options, copy / "store", &db).ok());
  std::string value;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(db->Get({}, std::to_string(i), &value).ok()) << i;
    EXPECT_EQ(value.size(), i % 5 == 0 ? 70'000u : 10u * i) << i;
  }
}

TEST(LogFormatTest, DamageIsToldFromATornWrite) {
  // Three records, the second of which spans three blocks.
  const std::vector<std::string> written = {std::string(100, 'a'), std::string(2 * BLOCK_, 'b'),
                                            std::string(300, 'c')};
  const std::size_t second = 7 + 100;  // Where the second record's first fragment starts.
  const struct {
    const char* damage;
    std::function<void(std::string&)> inflict;
    std::vector<std::string> kept;
    bool damaged;
    bool cut_short = false;
  } cases[] = {
      {"nothing", [](std::string&) {}, written, false},
      {"zeros after the last record, as a log left open has",
       [](std::string& log) { log.append(64 * 1024 - log.size() % (64 * 1024), '\0'); }, written,
       false},
      {"the last record torn, zeros after it",
       [](std::string& log) {
         std::fill(log.end() - 150, log.end(), '\0');
         log.append(BLOCK_, '\0');
       },
       {written[0], written[1]},
       false},
      {"the last record cut short",
       [](std::string& log) { log.resize(log.size() - 150); },
       {written[0], written[1]},
       false,
       true},
      {"the first record flipped",
       [](std::string& log) { log[20] = static_cast<char>(~log[20]); },
       {written[1], written[2]},
       true},
      {"the first record's header zeroed: the next is found in the same block",
       [](std::string& log) { std::fill(log.begin(), log.begin() + 7, '\0'); },
       {written[1], written[2]},
       true},
      {"the first fragment of the spanning record flipped",
       [&](std::string& log) { log[second + 20] = static_cast<char>(~log[second + 20]); },
       {written[0], written[2]},
       true},
      {"its middle fragment flipped",
       [&](std::string& log) { log[BLOCK_ + 20] = static_cast<char>(~log[BLOCK_ + 20]); },
       {written[0], written[2]},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const test::TempFolder folder;
    const std::string path = folder / "000007.log";
    WriteLog(path, written);
    std::string bytes = test::ReadFile(path);
    c.inflict(bytes);
    test::WriteFile(path, bytes);

    LogReading reading;
    EXPECT_EQ(Records(path, &reading), c.kept);
    EXPECT_EQ(reading.records, static_cast<std::int64_t>(c.kept.size()));
    EXPECT_EQ(reading.dropped, static_cast<std::int64_t>(written.size() - c.kept.size()));
    EXPECT_EQ(reading.damaged, c.damaged);
    EXPECT_EQ(reading.cut_short, c.cut_short);
  }
}

// The descriptor names the tables that the store uses, and no table that a compaction is done with.
TEST(DescriptorTest, NamesTheTablesInUse) {
  const test::TempFolder folder;
  const std::string store = folder / "store";
  ASSERT_NO_FATAL_FAILURE(MakeStoreWithATable(store));
  const std::vector<fs::path> before = FilesEndingWith(store, ".ldb");
  ASSERT_EQ(before.size(), 1u);
  const std::string retired = test::ReadFile(before.front());

  Options options;
  std::unique_ptr<DB> db;
  ASSERT_TRUE(Open(options, store, &db).ok());
  ASSERT_TRUE(db->Put({}, "a", "2").ok());
  ASSERT_TRUE(db->CompactWhole().ok());
  db.reset();
  test::WriteFile(before.front(), retired);  // As a crash leaves it, before it is deleted.

  std::optional<Descriptor> descriptor;
  ASSERT_TRUE(ReadStoreDescriptor(FileLayer(), store, &descriptor).ok());
  ASSERT_TRUE(descriptor);
  std::set<std::uint64_t> in_folder;
  for (const fs::path& table : FilesEndingWith(store, ".ldb")) {
    in_folder.insert(std::stoull(table.stem().string()));
  }
  EXPECT_EQ(in_folder.size(), descriptor->tables.size() + 1);
  EXPECT_FALSE(descriptor->tables.contains(std::stoull(before.front().stem().string())));
  for (const std::uint64_t table : descriptor->tables) EXPECT_TRUE(in_folder.contains(table));

  // A descriptor that does not read whole names nothing.
  const std::string current = test::ReadFile(store + "/CURRENT");
  const std::string manifest = store + "/" + current.substr(0, current.size() - 1);
  std::string bytes = test::ReadFile(manifest);
  bytes[10] = static_cast<char>(~bytes[10]);
  test::WriteFile(manifest, bytes);
  EXPECT_TRUE(ReadStoreDescriptor(FileLayer(), store, &descriptor).ok());
  EXPECT_FALSE(descriptor);
}

// The fields of a change of a descriptor, as LevelDB writes them.
std::string Varint(std::uint64_t value) {
  std::string bytes;
  for (; value >= 0x80; value >>= 7) bytes += static_cast<char>(value | 0x80);
  return bytes + static_cast<char>(value);
}
std::string Prefixed(std::string_view bytes) { return Varint(bytes.size()) + std::string(bytes); }
std::string ComparatorIs(std::string_view name) { return Varint(1) + Prefixed(name); }
std::string LogNumberIs(std::uint64_t number) { return Varint(2) + Varint(number); }
std::string NextFileIs(std::uint64_t number) { return Varint(3) + Varint(number); }
std::string LastSequenceIs(std::uint64_t number) { return Varint(4) + Varint(number); }
std::string CompactPointer(int level, std::string_view key) {
  return Varint(5) + Varint(level) + Prefixed(key);
}
std::string DeletedTable(int level, std::uint64_t number) {
  return Varint(6) + Varint(level) + Varint(number);
}
std::string NewTable(int level, std::uint64_t number, std::string_view smallest,
                     std::string_view largest) {
  return Varint(7) + Varint(level) + Varint(number) + Varint(1000) + Prefixed(smallest) +
         Prefixed(largest);
}
// A key as a table's bounds hold it: the user's key, then its sequence number and kind.
std::string Key(std::string_view user) {
  return std::string(user) + std::string("\1\1\0\0\0\0\0\0", 8);
}

// One fragment of a log, behind its header.
std::string Fragment(std::uint8_t type, std::string_view payload) {
  const char type_byte = static_cast<char>(type);
  const std::uint32_t checksum =
      MaskCrc32c(ExtendCrc32c(ExtendCrc32c(0, &type_byte, 1), payload.data(), payload.size()));
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(checksum >> shift);
  bytes += static_cast<char>(payload.size());
  bytes += static_cast<char>(payload.size() >> 8);
  return bytes + type_byte + std::string(payload);
}

// The changes of a descriptor written as a log.
std::string LogBytes(const std::vector<std::string>& changes) {
  const test::TempFolder folder;
  WriteLog(folder / "log", changes);
  return test::ReadFile(folder / "log");
}

// What LevelDB's own open makes of the store at `store`, opened as the store opens it: whether it
// takes it, and then the tables that it keeps (it deletes every other) and the number of the
// descriptor that it begins, which is the next file number that it read.
struct LevelDBOpen {
  bool taken = false;
  std::set<std::uint64_t> tables;
  std::uint64_t next_file_number = 0;
};
LevelDBOpen OpenWithLevelDB(const std::string& store) {
  leveldb::Options options = DefaultOptions();
  options.create_if_missing = false;
  options.paranoid_checks = true;
  leveldb::DB* opened = nullptr;
  const leveldb::Status status = leveldb::DB::Open(options, store, &opened);
  if (!status.ok()) return {};
  delete opened;
  LevelDBOpen open;
  open.taken = true;
  for (const fs::path& table : FilesEndingWith(store, ".ldb")) {
    open.tables.insert(std::stoull(table.stem().string()));
  }
  const std::string current = test::ReadFile(store + "/CURRENT");
  open.next_file_number = *DescriptorNumber(current.substr(0, current.size() - 1));
  return open;
}

// A descriptor is taken where LevelDB's open takes it, and then says what that open uses; it is
// refused where that open refuses it. Each row is a descriptor built byte by byte, read here and
// opened by LevelDB, each in a store whose CURRENT names it.
TEST(DescriptorTest, TakenExactlyWhereLevelDBOpensIt) {
  constexpr std::uint8_t FULL = 1, FIRST = 2, LAST = 4;
  const std::string comparator = ComparatorIs("leveldb.BytewiseComparator");
  // A new store's, then a flush into tables 5 and 6, then a compaction of them into 7.
  const std::string made = comparator + LogNumberIs(0) + NextFileIs(2) + LastSequenceIs(0);
  const std::string flushed = LogNumberIs(3) + NextFileIs(20) + LastSequenceIs(9) +
                              NewTable(0, 5, Key("a"), Key("c")) +
                              NewTable(0, 6, Key("d"), Key("f"));
  const std::string compacted = LogNumberIs(3) + NextFileIs(21) + LastSequenceIs(9) +
                                DeletedTable(0, 5) + DeletedTable(0, 6) +
                                NewTable(1, 7, Key("a"), Key("f"));
  // Table 7 moved down into 8, with bounds long enough that the change spans two blocks, or three.
  const auto moved = [&](std::size_t bounds) {
    return LogNumberIs(3) + NextFileIs(30) + LastSequenceIs(9) + DeletedTable(1, 7) +
           NewTable(2, 8, Key(std::string(bounds, 'a')), Key(std::string(bounds, 'f')));
  };
  const std::string two_blocks = moved(20'000), three_blocks = moved(40'000);
  const std::string whole = LogBytes({made, flushed, compacted});
  // Zeros from where `bytes` end to the end of their block, then `after`.
  const auto zeros_then = [](std::string bytes, std::string_view after) {
    bytes.resize(BLOCK_, '\0');
    return bytes + std::string(after);
  };
  const std::set<std::uint64_t> flushed_tables = {5, 6}, compacted_tables = {7};
  const struct {
    const char* shape;
    std::string bytes;
    bool taken;
    std::set<std::uint64_t> tables = {};
    std::uint64_t next_file_number = 0;
    bool cut_short = false;
  } rows[] = {
      {"whole", whole, true, compacted_tables, 21},
      {"a change longer than a block, whole",
       LogBytes({made, flushed, compacted, two_blocks}),
       true,
       {8},
       30},
      {"the last change cut inside its only fragment",
       LogBytes({made, flushed, compacted}).substr(0, whole.size() - 3), true, flushed_tables, 20,
       true},
      {"the last change cut after its first fragment, at a block's end",
       LogBytes({made, flushed, compacted, two_blocks}).substr(0, BLOCK_), true, compacted_tables,
       21, true},
      {"the last change cut after its middle fragment, at a block's end",
       LogBytes({made, flushed, compacted, three_blocks}).substr(0, 2 * BLOCK_), true,
       compacted_tables, 21, true},
      {"the last change cut inside the header of its second fragment",
       LogBytes({made, flushed, compacted, two_blocks}).substr(0, BLOCK_ + 3), true,
       compacted_tables, 21, true},
      {"zeros to a block's end, then a change",
       zeros_then(LogBytes({made, flushed}), Fragment(FULL, compacted)), true, compacted_tables,
       21},
      {"zeros that break off a change",
       zeros_then(LogBytes({made, flushed}) + Fragment(FIRST, compacted.substr(0, 10)),
                  Fragment(LAST, compacted.substr(10))),
       false},
      {"a change broken off by another",
       LogBytes({made, flushed}) + Fragment(FIRST, compacted.substr(0, 10)) +
           Fragment(FULL, compacted),
       false},
      {"a fragment whose checksum does not match",
       [&] {
         std::string bytes = whole;
         bytes[7 + made.size() + 7 + 3] ^= 0x01;  // Inside the flush's change.
         return bytes;
       }(),
       false},
      {"a table whose smallest key is empty",
       LogBytes({made, flushed, compacted + NewTable(1, 9, "", Key("z"))}), false},
      {"a compaction pointer with an empty key",
       LogBytes({made, flushed, compacted + CompactPointer(1, "")}), false},
      {"a compaction pointer with a key",
       LogBytes({made, flushed, compacted + CompactPointer(1, Key("c"))}), true, compacted_tables,
       21},
      {"a field's tag in five bytes, with bits past the 32 that LevelDB keeps",
       LogBytes({made, flushed, compacted + std::string("\x84\x80\x80\x80\x10", 5) + Varint(9)}),
       true, compacted_tables, 21},
      {"an unknown field", LogBytes({made, flushed, compacted + Varint(8) + Varint(1)}), false},
      {"a table of a level past the last",
       LogBytes({made, flushed, compacted + NewTable(7, 9, Key("x"), Key("z"))}), false},
      {"another comparator", LogBytes({made, flushed + ComparatorIs("leveldb.Other")}), false},
      {"another comparator, then the store's, in one change",
       LogBytes({ComparatorIs("leveldb.Other") + made, flushed, compacted}), true, compacted_tables,
       21},
      {"no last sequence number",
       LogBytes({comparator + LogNumberIs(0) + NextFileIs(2), NewTable(0, 5, Key("a"), Key("c"))}),
       false},
      {"no next file number",
       LogBytes(
           {comparator + LogNumberIs(0) + LastSequenceIs(0), NewTable(0, 5, Key("a"), Key("c"))}),
       false},
      {"no log number",
       LogBytes(
           {comparator + NextFileIs(20) + LastSequenceIs(0), NewTable(0, 5, Key("a"), Key("c"))}),
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shape);
    const test::TempFolder folder;
    const std::string store = folder / "store";
    test::WriteFile(store + "/MANIFEST-000002", row.bytes);
    test::WriteFile(store + "/CURRENT", "MANIFEST-000002\n");
    // Every table that a change names is there: LevelDB's open fails for one that is missing.
    for (const char* table :
         {"000005.ldb", "000006.ldb", "000007.ldb", "000008.ldb", "000009.ldb"}) {
      test::WriteFile(store + "/" + table, "");
    }

    std::optional<Descriptor> descriptor;
    ASSERT_TRUE(ReadDescriptorAt(FileLayer(), store + "/MANIFEST-000002", &descriptor).ok());
    const LevelDBOpen open = OpenWithLevelDB(store);
    EXPECT_EQ(open.taken, row.taken) << "by LevelDB";
    EXPECT_EQ(descriptor.has_value(), row.taken) << "by the reader";
    if (open.taken) {
      EXPECT_EQ(open.tables, row.tables) << "by LevelDB";
      EXPECT_EQ(open.next_file_number, row.next_file_number) << "by LevelDB";
    }
    if (descriptor) {
      EXPECT_EQ(descriptor->tables, row.tables) << "by the reader";
      EXPECT_EQ(descriptor->next_file_number, row.next_file_number) << "by the reader";
      EXPECT_EQ(descriptor->log_number, 3u);
      EXPECT_EQ(descriptor->cut_short, row.cut_short);
    }
  }
}

// Whether CURRENT and its descriptor are there is told by the folder's listing: a look that fails
// fails the read, where a stat that fails would answer that nothing is there.
TEST(DescriptorTest, LookThatFailsIsNoAbsence) {
  // Answers no to every FileExists, as a stat that fails does, and fails one listing.
  struct FailingLooks : leveldb::EnvWrapper {
    FailingLooks(leveldb::Env* target, int failing) : EnvWrapper(target), failing(failing) {}
    bool FileExists(const std::string&) override { return false; }
    leveldb::Status GetChildren(const std::string& path, std::vector<std::string>* names) override {
      if (++listings == failing) return leveldb::Status::IOError(path, "Input/output error");
      return target()->GetChildren(path, names);
    }
    const int failing;
    int listings = 0;
  };
  const test::TempFolder folder;
  const std::string store = folder / "store";
  ASSERT_NO_FATAL_FAILURE(MakeStoreWithATable(store));

  // One listing tells whether CURRENT and the descriptor that it names are there.
  for (const int failing : {0, 1}) {
    SCOPED_TRACE(failing ? "listing " + std::to_string(failing) + " fails" : "no listing fails");
    FailingLooks looks(&FileLayer(), failing);
    std::optional<Descriptor> descriptor;
    const leveldb::Status status = ReadStoreDescriptor(looks, store, &descriptor);
    EXPECT_EQ(status.ok(), failing == 0) << status.ToString();
    EXPECT_EQ(descriptor.has_value(), failing == 0);
  }
}

}  // namespace
}  // namespace syncer::db
