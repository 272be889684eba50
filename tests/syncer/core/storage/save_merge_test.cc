#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "syncer/core/model/keys.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/storage/save_fixture.h"

namespace syncer::testing_save {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using SaveMergeTest = SaveTest;

// Where an object or cell stands in the save cycle when the response comes back.
enum class State {
  CLEAN,         // never claimed
  EDITED,        // edited after the claim, so not in the request
  CLAIMED,       // edited, then claimed
  EDITED_AGAIN,  // edited, claimed, and edited again
};
// What the response says of it.
enum class Reply { ANSWERED, OMITTED, OLDER, RENAMED };

// Stored at sequence 5 as "base" by "writer"; the local edit before the claim makes it "sent",
// the one after it "again". The service answers at sequence 6 as "server" by "service", or, when
// it is behind, at sequence 4 as "old" by "old". The editor's local sequence 42 is never sent.
struct Case {
  const char* label;
  State state;
  Reply reply;
  bool temporary;  // made here, under a temporary id
  // What is stored afterwards, under the server id when renamed.
  const char* alt;
  const char* author;
  std::int64_t sequence;
  std::vector<int> dirty;
  std::int64_t local_sequence;
  bool from_save;  // source SAVE_PAYLOADS
  bool deleted;
};

// clang-format off
const Case CASES_[] = {
    // label                       state                reply           temporary
    //   alt, author, sequence, dirty, local sequence, from save, deleted
    {"clean, answered",            State::CLEAN,        Reply::ANSWERED, false,
       "server", "service", 6, {}, 0, true, false},
    {"clean, omitted",             State::CLEAN,        Reply::OMITTED,  false,
       "base", "writer", 5, {}, 42, false, false},
    {"clean, older",               State::CLEAN,        Reply::OLDER,    false,
       "base", "writer", 5, {}, 42, false, false},
    {"clean, renamed",             State::CLEAN,        Reply::RENAMED,  true,
       "server", "service", 6, {}, 0, true, false},
    {"edited, answered",           State::EDITED,       Reply::ANSWERED, false,
       "again", "service", 6, {ALT_}, 42, true, false},
    {"edited, omitted",            State::EDITED,       Reply::OMITTED,  false,
       "again", "writer", 5, {ALT_}, 42, false, false},
    {"edited, older",              State::EDITED,       Reply::OLDER,    false,
       "again", "writer", 5, {ALT_}, 42, false, false},
    {"edited, renamed",            State::EDITED,       Reply::RENAMED,  true,
       "again", "service", 6, {ALT_}, 42, true, false},
    {"claimed, answered",          State::CLAIMED,      Reply::ANSWERED, false,
       "server", "service", 6, {}, 42, true, false},
    // The claim is withdrawn, and the edit is not sent again.
    {"claimed, omitted",           State::CLAIMED,      Reply::OMITTED,  false,
       "sent", "writer", 5, {}, 42, false, false},
    // Logged and counted as a step back in time, and merged all the same.
    {"claimed, older",             State::CLAIMED,      Reply::OLDER,    false,
       "old", "old", 4, {}, 42, true, false},
    {"claimed, renamed",           State::CLAIMED,      Reply::RENAMED,  true,
       "server", "service", 6, {}, 42, true, false},
    // The service will never name it.
    {"claimed, temporary, omitted", State::CLAIMED,     Reply::OMITTED,  true,
       "sent", "writer", 5, {}, 42, false, true},
    {"edited again, answered",     State::EDITED_AGAIN, Reply::ANSWERED, false,
       "again", "service", 6, {ALT_}, 42, true, false},
    {"edited again, omitted",      State::EDITED_AGAIN, Reply::OMITTED,  false,
       "again", "writer", 5, {ALT_}, 42, false, false},
    {"edited again, older",        State::EDITED_AGAIN, Reply::OLDER,    false,
       "again", "old", 4, {ALT_}, 42, true, false},
    {"edited again, renamed",      State::EDITED_AGAIN, Reply::RENAMED,  true,
       "again", "service", 6, {ALT_}, 42, true, false},
};
// clang-format on

// The local id of a case's object (or row, for cells), and the one the service gives it.
std::string LocalId(int index, bool temporary, const char* prefix) {
  const std::string number = (index < 10 ? "0" : "") + std::to_string(index);
  return temporary ? std::string("temp:C") + prefix + number
                   : std::string(prefix) + "AC0000" + number;
}
std::string ServerId(int index, const char* prefix) {
  const std::string number = (index < 10 ? "0" : "") + std::to_string(index);
  return std::string(prefix) + "AC0000" + number;
}

// The service's version of a case's object, or nothing when it leaves it out.
std::optional<Section> ReplyFor(const Case& c, const std::string& local_id,
                                const std::string& server_id, const std::string& row_id = "") {
  switch (c.reply) {
    case Reply::OMITTED:
      return std::nullopt;
    case Reply::OLDER:
      return MakeSection(local_id, 4, "old", "old", row_id);
    case Reply::ANSWERED:
      return MakeSection(local_id, 6, "server", "service", row_id);
    case Reply::RENAMED: {
      Section named = MakeSection(server_id, 6, "server", "service", row_id);
      named.set_temp_id(local_id);
      return named;
    }
  }
  return std::nullopt;
}

void ExpectStored(const Case& c, const std::optional<Section>& stored) {
  ASSERT_TRUE(stored) << c.label;
  EXPECT_EQ(stored->alt_rtml(), c.alt) << c.label;
  EXPECT_EQ(stored->author_id(), c.author) << c.label;
  EXPECT_EQ(stored->sequence(), c.sequence) << c.label;
  EXPECT_EQ(Numbers(stored->dirty()), c.dirty) << c.label;
  EXPECT_THAT(stored->pending(), IsEmpty()) << c.label;
  EXPECT_EQ(stored->local_sequence(), c.local_sequence) << c.label;
  EXPECT_EQ(stored->source() == Source_Type_SAVE_PAYLOADS, c.from_save) << c.label;
  EXPECT_EQ(stored->deleted(), c.deleted) << c.label;
}

// Applies the states of the cases around one claim: `edit` writes a case's object with the text
// and the dirty alt field, `write` as the clean base.
template <typename Write, typename Edit, typename Claim>
Payload SetUpStates(const Write& write, const Edit& edit, const Claim& claim) {
  for (int i = 0; i < static_cast<int>(std::size(CASES_)); ++i) {
    const Case& c = CASES_[i];
    write(i, c);
    if (c.state == State::CLAIMED || c.state == State::EDITED_AGAIN) edit(i, c, "sent");
  }
  const Payload request = claim();
  for (int i = 0; i < static_cast<int>(std::size(CASES_)); ++i) {
    const Case& c = CASES_[i];
    if (c.state == State::EDITED || c.state == State::EDITED_AGAIN) edit(i, c, "again");
  }
  return request;
}

TEST_F(SaveMergeTest, ObjectsFollowTheirClaimStateAndTheReply) {
  Write(test::Parse<Thread>("id: 'thrAA000001' sequence: 1"));
  const auto id_of = [](int i, const Case& c) { return LocalId(i, c.temporary, "sec"); };
  const Payload request = SetUpStates(
      [&](int i, const Case& c) {
        Section base = MakeSection(id_of(i, c), 5, "base", "writer");
        base.set_local_sequence(42);
        Write(base);
      },
      [&](int i, const Case& c, const char* text) {
        Section edited = *LoadSection(id_of(i, c));
        edited.set_alt_rtml(text);
        edited.add_dirty(ALT_);
        Write(edited);
      },
      [&] { return Claim(); });
  ASSERT_EQ(request.sections_size(), 9);  // The claimed and the edited again.

  Payload response;
  for (int i = 0; i < static_cast<int>(std::size(CASES_)); ++i) {
    const Case& c = CASES_[i];
    if (auto reply = ReplyFor(c, id_of(i, c), ServerId(i, "sec")))
      *response.add_sections() = *reply;
  }
  const test::LogCapture log;
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(Merge(request, response, &changes));

  for (int i = 0; i < static_cast<int>(std::size(CASES_)); ++i) {
    const Case& c = CASES_[i];
    const bool renamed = c.reply == Reply::RENAMED;
    const std::string id = renamed ? ServerId(i, "sec") : id_of(i, c);
    ExpectStored(c, LoadSection(id));
    EXPECT_EQ(Raw(DirtyKey(id)).has_value(), !c.dirty.empty()) << c.label;
    if (!renamed) continue;
    EXPECT_FALSE(Raw(ObjectKey(id_of(i, c)))) << c.label;
    EXPECT_EQ(Raw(TempIdKey(id_of(i, c))), id) << c.label;
    EXPECT_EQ(changes.temp_ids().at(id_of(i, c)), id) << c.label;
  }

  std::vector<MetricArguments> back_in_time;
  for (const auto& [name, arguments] : delegate_.metrics) {
    if (name == "save_payloads_older_sequence_number_error") back_in_time.push_back(arguments);
  }
  const MetricArguments expected = {
      {"object_id", "secAC000010"}, {"local_seq", "5"}, {"response_seq", "4"}};
  EXPECT_THAT(back_in_time, testing::Contains(expected));
  EXPECT_EQ(back_in_time.size(), 2u);
  EXPECT_THAT(
      log.Errors(),
      testing::Contains("Save payloads response contained an older sequence number than our local "
                        "object (back-in-time error) for id secAC000010. This should never occur "
                        "except in forced-failover scenarios. Local seq: 5, response seq: 4"));
  EXPECT_THAT(log.Errors(),
              testing::Contains("Save payloads did not send back a response for temp:Csec12. "
                                "This is a bad bug - the network ignored our object and we have "
                                "to delete the local copy."));
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(SaveMergeTest, CellsFollowTheirClaimStateAndTheReply) {
  Write(test::Parse<Thread>("id: 'thrAA000001' sequence: 1"));
  const auto row_of = [](int i, const Case& c) { return LocalId(i, c.temporary, "row"); };
  // A row made here is named together with its cells.
  for (int i = 0; i < static_cast<int>(std::size(CASES_)); ++i) {
    const Case& c = CASES_[i];
    if (c.reply != Reply::RENAMED) continue;
    Section row = MakeSection(row_of(i, c), 1, "", "writer");
    row.add_dirty(Section::kPositionPathFieldNumber);
    Write(row);
  }
  const Payload request = SetUpStates(
      [&](int i, const Case& c) {
        Section base = MakeSection(CellId(row_of(i, c)), 5, "base", "writer", row_of(i, c));
        base.set_local_sequence(42);
        WriteCell(row_of(i, c), base);
      },
      [&](int i, const Case& c, const char* text) {
        Section edited = *LoadCell(row_of(i, c));
        edited.set_alt_rtml(text);
        edited.add_dirty(ALT_);
        WriteCell(row_of(i, c), edited);
      },
      [&] { return Claim(); });
  ASSERT_EQ(request.document_cell_sections_size(), 1);
  ASSERT_EQ(request.document_cell_sections(0).cell_sections_size(), 9);

  Payload response;
  Payload::DocumentCellSections* entry = response.add_document_cell_sections();
  entry->set_thread_id(THREAD_ID_);
  entry->set_document_id(DOCUMENT_ID_);
  for (int i = 0; i < static_cast<int>(std::size(CASES_)); ++i) {
    const Case& c = CASES_[i];
    const std::string server_row = ServerId(i, "row");
    const std::optional<Section> reply =
        ReplyFor(c, CellId(row_of(i, c)), CellId(server_row),
                 c.reply == Reply::RENAMED ? server_row : row_of(i, c));
    if (!reply) continue;
    *entry->add_cell_sections() = *reply;
    if (c.reply != Reply::RENAMED) continue;
    Section row = MakeSection(server_row, 2, "", "service");
    row.set_temp_id(row_of(i, c));
    *response.add_sections() = row;
  }
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(Merge(request, response, &changes));

  for (int i = 0; i < static_cast<int>(std::size(CASES_)); ++i) {
    const Case& c = CASES_[i];
    const bool renamed = c.reply == Reply::RENAMED;
    const std::string row_id = renamed ? ServerId(i, "row") : row_of(i, c);
    const std::optional<Section> cell = LoadCell(row_id);
    ExpectStored(c, cell);
    if (cell) {
      EXPECT_EQ(cell->id(), CellId(row_id)) << c.label;
    }
    EXPECT_EQ(Raw(DirtyChunkKey(THREAD_ID_, row_id)).has_value(), !c.dirty.empty()) << c.label;
    if (!renamed) continue;
    EXPECT_FALSE(Raw(ChunkKey(THREAD_ID_, row_of(i, c)))) << c.label;
    EXPECT_FALSE(Raw(DirtyChunkKey(THREAD_ID_, row_of(i, c)))) << c.label;
    EXPECT_EQ(changes.temp_ids().at(CellId(row_of(i, c))), CellId(row_id)) << c.label;
  }
  EXPECT_TRUE(test::IsConsistent(database_));
}

}  // namespace
}  // namespace syncer::testing_save
