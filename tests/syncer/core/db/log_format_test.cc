#include "syncer/core/db/log_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "syncer/core/db/db.h"
#include "syncer/core/db/descriptor.h"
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
