/*
 * Checks an editor's save from UpdateFromEditor down to the stored records. Sections are merged
 * with their stored copies, cells are merged inside the chunk of their row, and refused ones are
 * left out while the call still succeeds. The tests store the service's copies first, send an
 * update, and then read back objects, dirty markers and recorded changes. Other tests cover the
 * position paths of list items, a personal thread's return to the inbox, and a failing write,
 * which needs the StorageTest fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "proto/rollouts.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_storage {
namespace {

using test::Parse;

constexpr char THREAD_ID_[] = "abcAA000001";
constexpr char DOCUMENT_ID_[] = "abcAB000001";
constexpr char ROW_ID_[] = "abcAC000100";

// A document's thread, as the service stored it.
Thread StoredThread() { return Parse<Thread>(R"(id: "abcAA000001" sequence: 2 part_checksum: 9)"); }

// A section as the service stored it in the document.
Section Stored(const std::string& id, const std::string& text = "") {
  Section section = Parse<Section>(text);
  section.set_id(id);
  section.set_thread_id(THREAD_ID_);
  section.set_document_id(DOCUMENT_ID_);
  section.set_root_id(THREAD_ID_);
  if (!section.has_sequence()) section.set_sequence(5);
  section.set_merged_state(MergedState::NETWORK);
  // Gives sections with different last characters different checksums: "abcAC000001" ends in '1',
  // which is 0x31, so it gets 0x131.
  section.set_part_checksum(0x100 + id.back());
  return section;
}

class EditorUpdateTest : public testing::Test {
 protected:
  EditorUpdateTest() {
    EXPECT_TRUE(database_.Open("xyzAE000001", folder_.path(), "https://api.tuvo.invalid", false,
                               true, nullptr, nullptr));
    database_.SetNetworkDelegate(&delegate_);
  }

  Storage& storage() { return *database_.storage(); }

  // Uses a Changes of its own, so that changes_ holds just what the editor's updates report.
  void Store(const std::vector<const google::protobuf::Message*>& objects) {
    Changes changes(Changes::NETWORK);
    ASSERT_TRUE(storage().Write(objects, &changes));
  }

  // Sends the sections as one save. positions switches on the rollout that moves the paths of list
  // items, and section_ids lists the document's sections in order. A true result does not mean
  // that each section was taken, since refused ones are skipped.
  bool Update(const std::vector<Section>& sections, bool positions = false,
              const std::vector<std::string>& section_ids = {}) {
    DocumentData data;
    for (const Section& section : sections) *data.add_sections() = section;
    proto::rollouts::RolloutState rollouts;
    rollouts.set_syncer_position_path_update(positions);
    return storage().UpdateFromEditor(THREAD_ID_, DOCUMENT_ID_, data, &changes_, section_ids,
                                      rollouts);
  }

  std::optional<Section> Read(const std::string& id) {
    Section section;
    if (!storage().Read(id, &section, false)) return std::nullopt;
    return section;
  }
  // Gives the stored bytes, so that a test can prove nothing was rewritten. A missing key fails
  // the test and gives an empty string.
  std::string Raw(const std::string& id) {
    std::string value;
    EXPECT_TRUE(database_.db()->Get({}, ObjectKey(id), &value).ok()) << id;
    return value;
  }
  // The marker is a record of its own, apart from the dirty list inside the section, so the two
  // have to be checked separately.
  bool IsMarkedDirty(const std::string& id) {
    std::string value;
    return database_.db()->Get({}, DirtyKey(id), &value).ok();
  }

  const test::TempFolder folder_;
  Database database_;
  RecordingNetworkDelegate delegate_;
  Changes changes_{Changes::LOCAL};
};

TEST_F(EditorUpdateTest, WritesTheMergedSectionsAndSkipsTheRefusedOnes) {
  const test::ManualClock clock;
  const Thread thread = StoredThread();
  const Section stored = Stored("abcAC000001", R"(content { text { text: "old" } })");
  Store({&thread, &stored});

  const test::LogCapture log;
  // An edit, a new section and a refused one in a single save: the refusal must neither fail the
  // call nor hold back the other two.
  ASSERT_TRUE(Update({
      Parse<Section>(R"(id: "abcAC000001" sequence: 5 content { text { text: "new" } })"),
      Parse<Section>(R"(id: "temp:C:abc00000001" position: "b")"),
      Parse<Section>(R"(id: "abcAC000009" sequence: 1)"),  // Not stored, and nothing to take.
  }));

  const std::optional<Section> edited = Read("abcAC000001");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->content().text().text(), "new");
  EXPECT_EQ(edited->sequence(), 5);
  EXPECT_EQ(edited->merged_state(), MergedState::LOCAL);
  EXPECT_EQ(std::vector<int>(edited->dirty().begin(), edited->dirty().end()),
            std::vector<int>{Section::kContentFieldNumber});
  EXPECT_TRUE(IsMarkedDirty("abcAC000001"));

  const std::optional<Section> added = Read("temp:C:abc00000001");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->document_id(), DOCUMENT_ID_);
  EXPECT_EQ(added->created_usec(), test::ManualClock::START_USEC_);
  EXPECT_FALSE(Read("abcAC000009"));
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"CHECK failed: local.dirty_size() > 0"});

  EXPECT_TRUE(changes_.ids().count("abcAC000001"));
  EXPECT_TRUE(changes_.ids().count("temp:C:abc00000001"));
  EXPECT_FALSE(delegate_.saves.empty());
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(EditorUpdateTest, NothingToTakeWritesNothing) {
  const Section stored = Stored("abcAC000001");
  Store({&stored});
  const std::string before = Raw("abcAC000001");

  // With no field beyond id and sequence the merge has nothing to take, and here that counts as
  // success. Marking the section dirty anyway would report a change that nobody made.
  EXPECT_TRUE(Update({Parse<Section>(R"(id: "abcAC000001" sequence: 5)")}));
  EXPECT_EQ(Raw("abcAC000001"), before);
  EXPECT_FALSE(IsMarkedDirty("abcAC000001"));
  EXPECT_TRUE(changes_.ids().empty());
}

TEST_F(EditorUpdateTest, MovingAListRepositionsItsStoredItemsOnlyWithTheFlag) {
  const Section list = Stored("abcAC000001", R"(type: LIST_TYPE position: "l")");
  // Tied to the list through its parents, with a path that starts with the list's position: "l"
  // gives "l-1". The section after it has no parents and must not be touched.
  const Section item = Stored("abcAC000002", R"(
      position: "1" position_path: "l-1" parents { container_id: "abcAC000001" ids: "abcAC000001" }
  )");
  const Section text = Stored("abcAC000003", R"(position: "t" position_path: "t")");
  Store({&list, &item, &text});
  const std::vector<std::string> order = {"abcAC000001", "abcAC000002", "abcAC000003"};

  // The order of the flags matters, as both passes work on the same store. The first moves the
  // list to "m" and leaves the item at "l-1"; the second sends "m" again, and the path becomes
  // "m-1". The other way round, the pass without the flag would already find "m-1".
  for (const bool flag : {false, true}) {
    ASSERT_TRUE(
        Update({Parse<Section>(R"(id: "abcAC000001" sequence: 5 position: "m")")}, flag, order));
    EXPECT_EQ(Read("abcAC000001")->position(), "m");
    const Section moved = *Read("abcAC000002");
    EXPECT_EQ(moved.position_path(), flag ? "m-1" : "l-1") << flag;
    EXPECT_EQ(IsMarkedDirty("abcAC000002"), flag);
    if (flag) {
      // The path is the one field marked dirty, so following the list does not pass for an edit of
      // the item's text.
      EXPECT_EQ(std::vector<int>(moved.dirty().begin(), moved.dirty().end()),
                std::vector<int>{Section::kPositionPathFieldNumber});
      EXPECT_EQ(moved.sequence(), 5);
    }
    EXPECT_FALSE(IsMarkedDirty("abcAC000003"));
  }
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(EditorUpdateTest, CellsMergeByRowAndRefusedCellsLeaveTheRowAsItWas) {
  const Thread thread = StoredThread();
  Store({&thread});
  // Stored: one cell to edit, one whose damaged id the merge refuses, and one stored under the
  // server id of a column that the editor still knows by its temporary id.
  CellChunk chunk = Parse<CellChunk>(R"(
      thread_id: "abcAA000001" document_id: "abcAB000001"
      rows {
        row_id: "abcAC000100"
        cells { col_id: "abcAC000201" cell_section { id: "s:abcAC000100;abcAC000201" sequence: 2 } }
        cells { col_id: "abcAC000202" cell_section { id: "s:bad" sequence: 2 } }
        cells { col_id: "abcAC000203" cell_section { id: "s:abcAC000100;abcAC000203" sequence: 2 } }
      })");
  {
    db::WriteBatch batch;
    Changes changes(Changes::NETWORK);
    Storage::ScopedLock lock(&storage());
    ASSERT_TRUE(storage().WriteObjects({}, {&chunk}, &batch, &changes));
  }
  // Maps the temporary column id to the settled one, so the third cell sent below must merge into
  // the stored cell instead of adding a new one.
  ASSERT_TRUE(database_.db()->Put({}, TempIdKey("temp:Cabc0203"), "abcAC000203").ok());
  CellChunk before;
  ASSERT_TRUE(storage().ReadChunk(&before, false, THREAD_ID_, ROW_ID_));

  // The second cell's own id is well formed, but the merge keeps the stored one, "s:bad", which
  // has 5 characters where 11 are needed. That is why it is refused.
  ASSERT_TRUE(Update({
      Parse<Section>(R"(id: "s:abcAC000100;abcAC000201" sequence: 2 content { })"),
      Parse<Section>(R"(id: "s:abcAC000100;abcAC000202" sequence: 2 content { })"),
      Parse<Section>(R"(id: "s:abcAC000100;temp:Cabc0203" sequence: 2 content { })"),
      // Grouped by its parents, whatever row its id names.
      Parse<Section>(R"(id: "s:abcAC000999;abcAC000204" content { }
                        parents { ids: "abcAC000100" ids: "abcAC000204" })"),
      // New, and refused for its short id: not added.
      Parse<Section>(R"(id: "s:x;y" content { } parents { ids: "abcAC000100" ids: "y" })"),
  }));

  CellChunk after;
  ASSERT_TRUE(storage().ReadChunk(&after, false, THREAD_ID_, ROW_ID_));
  const auto& cells = after.rows(0).cells();
  // The three stored cells and the new one under abcAC000204. The refused "s:x;y" must not leave
  // an empty cell behind.
  ASSERT_EQ(cells.size(), 4);
  const std::vector<int> content = {Section::kContentFieldNumber};
  EXPECT_EQ(std::vector<int>(cells[0].cell_section().dirty().begin(),
                             cells[0].cell_section().dirty().end()),
            content);
  // Compared byte by byte with the copy read before the update, since a refused merge may already
  // have changed the section it worked on.
  EXPECT_EQ(cells[1].SerializeAsString(), before.rows(0).cells(1).SerializeAsString());
  EXPECT_EQ(cells[2].col_id(), "abcAC000203");
  EXPECT_EQ(cells[2].cell_section().id(), "s:abcAC000100;abcAC000203");
  EXPECT_EQ(cells[2].cell_section().merged_state(), MergedState::LOCAL);
  EXPECT_EQ(cells[3].col_id(), "abcAC000204");
  // The parents decide the row that the cell lands in, but its id is stored as sent, even though
  // it names another row.
  EXPECT_EQ(cells[3].cell_section().id(), "s:abcAC000999;abcAC000204");
  std::string marker;
  EXPECT_TRUE(database_.db()->Get({}, DirtyChunkKey(THREAD_ID_, ROW_ID_), &marker).ok());
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(EditorUpdateTest, AnEditBringsAPersonalThreadBackToTheInboxOnceADay) {
  using std::chrono::hours;
  test::ManualClock clock;
  // The limit lies between 23 and 25 hours, and a thread that is not personal stays where it is
  // even after 25.
  const struct {
    bool personal;
    hours age;
    bool moved;
  } cases[] = {{true, hours(25), true}, {true, hours(23), false}, {false, hours(25), false}};
  for (const auto& c : cases) {
    Thread thread = StoredThread();
    thread.set_personal(c.personal);
    // Each case puts the thread at the current time and then moves the clock on by age. The clock
    // is shared by the cases and keeps running forward, so a fixed position would be wrong after
    // the first.
    thread.set_inbox_position(timestamp());
    Store({&thread});
    clock.Advance(c.age);

    ASSERT_TRUE(Update({Parse<Section>(R"(id: "temp:C:abc00000001" position: "b")")}));
    Thread after;
    ASSERT_TRUE(storage().Read(THREAD_ID_, &after, false));
    // The manual clock stands still after the update, so timestamp() gives here the value that the
    // update stored.
    EXPECT_EQ(after.inbox_position(), c.moved ? timestamp() : thread.inbox_position())
        << c.age.count();
    // Moving the thread marks one field dirty. The later cases expect none, which also shows that
    // Store replaced the thread marked in the case before.
    EXPECT_EQ(after.dirty_size(), c.moved ? 1 : 0) << c.age.count();
  }
  EXPECT_TRUE(test::IsConsistent(database_));
}

using EditorUpdateFailureTest = StorageTest;

TEST_F(EditorUpdateFailureTest, AFailedWriteLeavesTheStoreAsItWas) {
  Section stored = Stored("abcAC000001");
  Changes setup(Changes::NETWORK);
  ASSERT_TRUE(storage_.Write(stored, &setup));
  const std::string before = *Raw(ObjectKey("abcAC000001"));

  // Set after the setup write, which has to succeed for there to be a stored copy to compare with.
  env_.fail_writes = true;
  DocumentData data;
  *data.add_sections() = Parse<Section>(R"(id: "abcAC000001" content { })");
  Changes changes(Changes::LOCAL);
  EXPECT_FALSE(storage_.UpdateFromEditor(THREAD_ID_, DOCUMENT_ID_, data, &changes, {}, {}));
  // The false result does not say why the update failed; this flag on the changes tells the caller
  // that the database write did.
  EXPECT_TRUE(changes.leveldb_write_error());
  EXPECT_EQ(*Raw(ObjectKey("abcAC000001")), before);
  // The object and its marker stand or fall together: a marker left behind would point to an edit
  // that was not stored.
  EXPECT_FALSE(Raw(DirtyKey("abcAC000001")));
}

}  // namespace
}  // namespace syncer::testing_storage
