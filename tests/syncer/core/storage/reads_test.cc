/*
 * Checks how storage hands stored objects back: singly by id, by kind, by id prefix, and through
 * the markers of unsaved edits. Each test plants its records with PutRaw under keys from the key
 * helpers, which also allows states such as a marker without an object or a record that does not
 * parse. It then reads through storage_ and compares ids, payloads and log lines with exact
 * expected values.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"
#include "tests/support/log_capture.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_storage {
namespace {

using ReadsTest = StorageTest;
using syncer::LogLevel;

Thread MakeThread(const std::string& id) {
  Thread thread;
  thread.set_id(id);
  thread.set_sequence(1);
  return thread;
}

// The record under the temp key holds only the server id, so the lookup takes two steps:
// temp:Aabc0001 to xyzAA000001, then to the thread. Without following, nothing is found, and the
// mapping alone does not count as a temporary object.
TEST_F(ReadsTest, TemporaryIdLeadsToTheServerIdWhenFollowed) {
  const Thread named = MakeThread("xyzAA000001");
  PutRaw(ObjectKey(named.id()), named);
  PutRaw(TempIdKey("temp:Aabc0001"), named.id());

  const std::optional<Thread> followed = storage_.Load<Thread>("temp:Aabc0001", true);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->id(), named.id());
  EXPECT_FALSE(storage_.Load<Thread>("temp:Aabc0001", false));
  EXPECT_FALSE(storage_.HasTempObject("temp:Aabc0001"));
}

TEST_F(ReadsTest, IdsThatAreNeverStoredAreRefusedWithTheirOwnLine) {
  const struct {
    const char* id;
    LogLevel level;
    const char* line;  // Null: nothing is logged.
  } cases[] = {
      {"navigation:abcdef", LogLevel::WARN, nullptr},
      {"s:abcAC000001;abcAC000002", LogLevel::WARN,
       "Cell s:abcAC000001;abcAC000002 should not be read directly."},
      {"abc", LogLevel::ERROR, "Attempt to read an invalid object ID 'abc'"},
  };
  for (const auto& c : cases) {
    const test::LogCapture log;
    Section section;
    EXPECT_FALSE(storage_.Read(c.id, &section, true)) << c.id;
    const std::vector<std::string> lines = log.Lines(c.level);
    if (c.line) {
      EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.id;
    } else {
      // Both levels are checked here, so the level given for a silent case has no effect.
      EXPECT_TRUE(log.Lines(LogLevel::WARN).empty() && log.Errors().empty()) << c.id;
    }
  }
}

TEST_F(ReadsTest, KindScansGoInIdOrderAndSkipCells) {
  // Put in descending order, so the ascending result must come from the scan and not from the
  // order of writing.
  for (const char* id : {"abcAA000002", "abcAA000001"}) PutRaw(ObjectKey(id), MakeThread(id));
  PutRaw(ObjectKey("abcAB000001"), Document());

  std::vector<std::string> ids;
  storage_.ReadType(proto::id::THREAD, [&](const leveldb::Slice& id, const Storage::Message&) {
    ids.push_back(id.ToString());
  });
  EXPECT_EQ(ids, (std::vector<std::string>{"abcAA000001", "abcAA000002"}));

  Payload payload;
  storage_.LoadType(proto::id::THREAD, &payload);
  ASSERT_EQ(payload.threads_size(), 2);
  EXPECT_EQ(payload.threads(0).id(), "abcAA000001");
  // Loading a kind with no objects must leave the payload byte for byte as it was, with the two
  // threads neither dropped nor doubled.
  const std::string before = payload.SerializePartialAsString();
  storage_.LoadType(proto::id::MESSAGE, &payload);  // None stored.
  EXPECT_EQ(payload.SerializePartialAsString(), before);

  const test::LogCapture log;
  bool called = false;
  storage_.ReadType(proto::id::CELL_SECTION,
                    [&](const leveldb::Slice&, const Storage::Message&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(log.Lines(LogLevel::WARN),
            std::vector<std::string>{"Not implemented for cell sections"});
}

TEST_F(ReadsTest, AllObjectsUnderAPrefixIncludeTheirCellsAndSkipDamagedRecords) {
  PutRaw(ObjectKey("abcAA000001"), MakeThread("abcAA000001"));
  PutRaw(ObjectKey("xyzAA000001"), MakeThread("xyzAA000001"));
  // Two bytes that end in the middle of a field tag, so parsing fails; the walk goes on without
  // this id.
  PutRaw(ObjectKey("abcAA000002"), std::string("\xff\xff", 2));
  CellChunk chunk;
  CellChunk::Row* row = chunk.add_rows();
  row->set_row_id("abcAC000001");
  row->add_cells()->mutable_cell_section()->set_id("s:abcAC000001;abcAC000002");
  row->add_cells()->set_col_id("abcAC000003");  // No section yet.
  // Neither the chunk nor its cells name a thread, so the abcAA000001 reported with the cells must
  // come from the chunk's key. The same chunk under xyzAA000001 stays out, although its row id
  // starts with abc.
  PutRaw(ChunkKey("abcAA000001", "abcAC000001"), chunk);
  PutRaw(ChunkKey("xyzAA000001", "abcAC000001"), chunk);

  std::vector<std::pair<std::string, std::string>> seen;  // (id, thread of a cell)
  storage_.ReadAllObjects(
      [&](const Type& handler, const leveldb::Slice& id, const Storage::Message& object) {
        // The downcast holds only for cell sections, so the handler's type has to be tested first.
        const std::string thread_id = handler.type() == proto::id::CELL_SECTION
                                          ? static_cast<const Section&>(object).thread_id()
                                          : "";
        seen.emplace_back(id.ToString(), thread_id);
      },
      "abc");
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"abcAA000001", ""},
                      {"s:abcAC000001;abcAC000002", "abcAA000001"},
                      {"", "abcAA000001"},
                  }));
}

TEST_F(ReadsTest, MarkerWalksNameTheUnsavedObjectsChunksAndRoots) {
  Section section;
  section.set_id("abcAC000001");
  section.set_thread_id("abcAA000001");  // A section's root.
  PutRaw(ObjectKey(section.id()), section);
  PutRaw(DirtyKey(section.id()), "");
  PutRaw(DirtyKey("temp:Aabc0001"), "");  // Has no root yet.
  // No chunk is stored for this marker: thread and row are read from its key, and the thread
  // serves as the root.
  PutRaw(DirtyChunkKey("abcAA000002", "abcAC000009"), "");

  std::vector<std::string> ids;
  storage_.ForEachDirtyId(nullptr, [&](const leveldb::Slice& id) { ids.push_back(id.ToString()); });
  EXPECT_EQ(ids, (std::vector<std::string>{"abcAC000001", "temp:Aabc0001"}));
  std::vector<std::pair<std::string, std::string>> chunks;
  storage_.ForEachDirtyChunk(nullptr, [&](const leveldb::Slice& thread, const leveldb::Slice& row) {
    chunks.emplace_back(thread.ToString(), row.ToString());
  });
  EXPECT_EQ(chunks,
            (std::vector<std::pair<std::string, std::string>>{{"abcAA000002", "abcAC000009"}}));
  EXPECT_EQ(storage_.GetDirtyRootIds(), (std::set<std::string>{"abcAA000001", "abcAA000002"}));
}

}  // namespace
}  // namespace syncer::testing_storage
