/*
 * Checks how a section sent by the editor is merged into the copy that storage holds. The merge is
 * a static function, so no database is opened: the tests parse both sections from text, merge in
 * place and compare the result and the logged lines. They cover the sequence number that is kept,
 * the fields that become dirty, what a new section or cell is given, and the input that is
 * refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "syncer/core/storage/storage.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"

namespace syncer {
namespace {

using test::Parse;

constexpr char THREAD_ID_[] = "abcAA000001";
constexpr char DOCUMENT_ID_[] = "abcAB000001";
constexpr char SECTION_ID_[] = "abcAC000001";

// Changes local in place, while input is a copy, so the caller's section stays as it was. exists
// is passed separately because a stored section may have no sequence to tell it by, as in the
// "never saved" case.
bool Merge(Section input, Section* local, bool exists, bool is_cell = false) {
  return Storage::MergeEditorSections(THREAD_ID_, DOCUMENT_ID_, input, *local, exists, is_cell);
}

// Ends each line with a newline and gives an empty string for no lines, so a case can write
// "nothing logged" as "".
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(EditorMergeTest, SequenceOfTheStoredCopySurvivesUnlessTheEditorsMustWin) {
  const std::string INFO_LINE_ =
      "Three-way merge failed, and client is editing an earlier version of the section. Data will "
      "be duplicated in some cases. id=abcAC000001 local=5 input=3\n";
  // With 5 stored, a local or merged edit keeps 5 although the editor sent 3. Over a copy from the
  // network the sent 3 is written, and the info line warns of duplicated data. A sent 7 is written
  // too, but logged as an error, since the editor should not be ahead of the store.
  const struct {
    const char* name;
    const char* stored;  // Beside the id.
    std::int64_t sent;
    std::int64_t written;
    std::string info;
    std::string errors;
  } cases[] = {
      {"local edit", "sequence: 5 merged_state: LOCAL", 3, 5, "", ""},
      {"merged edit", "sequence: 5 merged_state: MERGED_FROM_LOCAL", 3, 5, "", ""},
      {"same version", "sequence: 5 merged_state: NETWORK", 5, 5, "", ""},
      {"older than the network's", "sequence: 5 merged_state: NETWORK", 3, 3, INFO_LINE_, ""},
      {"newer than stored", "sequence: 5 merged_state: LOCAL", 7, 7, "",
       "SERIOUS ERROR: Input section has a _greater_ sequence number than the local DB. This "
       "should not be possible. id=abcAC000001 local=5 input=7\n"},
      {"no merged state", "sequence: 5 source: SAVE_PAYLOADS", 3, 3, "",
       "BUG: Sequence number skip-ahead race condition when saving section, but local section has "
       "source SAVE_PAYLOADS and is missing merged_state(). This will result in duplicated "
       "data.\n"},
      {"never saved", "", 3, 3, "", ""},
  };
  for (const auto& c : cases) {
    const test::LogCapture log;
    Section local = Parse<Section>(c.stored);
    local.set_id(SECTION_ID_);
    // The content is needed: a section with just an id and a sequence has nothing to take, and the
    // merge would return false.
    Section input = Parse<Section>(R"(content { text { text: "x" } })");
    input.set_id(SECTION_ID_);
    input.set_sequence(c.sent);

    EXPECT_TRUE(Merge(input, &local, /*exists=*/true)) << c.name;
    EXPECT_EQ(local.sequence(), c.written) << c.name;
    EXPECT_EQ(Joined(log.Lines(LogLevel::INFO)), c.info) << c.name;
    EXPECT_EQ(Joined(log.Errors()), c.errors) << c.name;
  }
}

TEST(EditorMergeTest, MarksSentFieldsDirtyAndReplacesMessagesWhole) {
  // Must stay in scope during the merge, which takes updated_usec from it; that makes an exact
  // comparison possible.
  const test::ManualClock clock;
  Section local = Parse<Section>(R"(
      id: "abcAC000001" sequence: 5 merged_state: NETWORK dirty: 15 created_usec: 10
      updated_usec: 10 position: "p" edited_by_user_ids: "u1"
      content { text { text: "old" } image { image_float: LEFT_FLOAT } })");
  // The editor's own dirty and pending lists, and the fields that merges never take, mark nothing.
  const Section input = Parse<Section>(R"(
      id: "temp:C:editor" sequence: 5 local_sequence: 9 dirty: 99 pending: 98 position: "q"
      status { } edited_by_user_ids: "u2" content { text { text: "new" } })");

  ASSERT_TRUE(Merge(input, &local, /*exists=*/true));
  // The stored id and created_usec stay. The old dirty field 15 stays first, with the newly sent
  // fields after it, and the editor's 99 and 98 do not appear. The image is gone because content
  // is replaced as a whole, while the repeated edited_by_user_ids grow from u1 to u1, u2.
  const Section expected = Parse<Section>(R"(
      id: "abcAC000001" sequence: 5 merged_state: LOCAL dirty: [15, 8, 12, 31] created_usec: 10
      updated_usec: 1700000000000000 position: "q" local_sequence: 9 status { }
      edited_by_user_ids: ["u1", "u2"] content { text { text: "new" } })");
  EXPECT_EQ(local.DebugString(), expected.DebugString());
}

TEST(EditorMergeTest, NewSectionTakesTheDocumentAndTheTime) {
  const test::ManualClock clock;
  Section local;
  ASSERT_TRUE(Merge(Parse<Section>(R"(id: "temp:C:new01" sequence: 3 position: "a")"), &local,
                    /*exists=*/false));
  // The sent sequence 3 is dropped for a section that is not stored yet. Position is the one dirty
  // field, and both times come from the same clock.
  const Section expected = Parse<Section>(R"(
      id: "temp:C:new01" thread_id: "abcAA000001" document_id: "abcAB000001" position: "a"
      dirty: 8 merged_state: LOCAL created_usec: 1700000000000000
      updated_usec: 1700000000000000)");
  EXPECT_EQ(local.DebugString(), expected.DebugString());

  Section cell;
  ASSERT_TRUE(Merge(Parse<Section>(R"(id: "s:abcAC000002;abcAC000003" position: "a")"), &cell,
                    /*exists=*/false, /*is_cell=*/true));
  // A cell is given neither id, as the chunk around it carries them.
  EXPECT_FALSE(cell.has_thread_id());
  EXPECT_FALSE(cell.has_document_id());
}

TEST(EditorMergeTest, RefusesWhatCannotBeWritten) {
  const struct {
    const char* name;
    const char* stored;  // Empty for a section that is not stored.
    const char* sent;
    bool is_cell;
    const char* error;  // Empty when nothing is logged.
  } cases[] = {
      {"only id and sequence", R"(id: "abcAC000001" sequence: 4)",
       R"(id: "abcAC000001" sequence: 4 local_sequence: 2)", false, ""},
      {"only id, and not stored", "", R"(id: "abcAC000009" sequence: 4)", false,
       "CHECK failed: local.dirty_size() > 0"},
      {"short id", "", R"(id: "temp:C:ab" position: "a")", false,
       "CHECK failed: local.id().size() >= 11"},
      {"cell id as section", "", R"(id: "s:abcAC000002;abcAC000003" position: "a")", false,
       "CHECK failed: ID::Type(local.id()) == proto::id::SECTION"},
      {"section id as cell", "", R"(id: "abcAC000001" position: "a")", true,
       "CHECK failed: ID::Type(local.id()) == proto::id::CELL_SECTION"},
  };
  for (const auto& c : cases) {
    // A failed CHECK logs its text and makes the merge return false without ending the process, so
    // the loop goes on. The short id, "temp:C:ab", has 9 characters where 11 are needed.
    const test::LogCapture log;
    const bool exists = *c.stored != '\0';
    Section local = Parse<Section>(c.stored);
    // Taken before the merge, which works on local itself. The silent refusal must leave it
    // unchanged; after a failed CHECK the test makes no such promise, so a caller should not go on
    // using local.
    const std::string before = local.SerializeAsString();
    EXPECT_FALSE(Merge(Parse<Section>(c.sent), &local, exists, c.is_cell)) << c.name;
    if (*c.error) {
      EXPECT_EQ(log.Errors(), std::vector<std::string>{c.error}) << c.name;
    } else {
      EXPECT_TRUE(log.Errors().empty()) << c.name;
      EXPECT_EQ(local.SerializeAsString(), before) << c.name;
    }
  }
}

}  // namespace
}  // namespace syncer
