/*
 * Checks what a change set keeps of the changes recorded in it and in which forms it gives them
 * back. Most tests record a few changes, serialize them into a ChangesData and compare the result
 * with a message written as text. Others ask whether the set counts as empty, or read the summary
 * line that Log writes. The order of calls matters in several places: a temporary id must be known
 * before an entry that uses it, and a reload has a different effect before an entry than after it.
 * Tests of elapsed time run on a manual clock.
 */
#include "syncer/core/model/changes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The expected message, written in protobuf's text format.
std::string Expected(const std::string& text) {
  // Parsing the text and printing it again gives both sides of a comparison the same layout, so
  // spacing and quotes in the expected text don't matter.
  return test::Parse<ChangesData>(text).DebugString();
}

// Serializes into a fresh message, so nothing from an earlier call shows up in the text.
std::string Serialized(const Changes& changes, bool for_js = false) {
  ChangesData data;
  changes.Serialize(&data, for_js);
  return data.DebugString();
}

// The order of the steps counts. An entry not in place makes the flag false whether it comes first
// or last, as in "ft" and "tf". A reload after an entry also makes it false, but after a reload an
// entry in place makes it true, so "tr" and "rt" differ.
TEST(ChangesTest, AListIsInPlaceOnlyWhileEveryChangeToItWas) {
  // Each step: "t" an entry in place, "f" one not in place, "r" a reload of the whole list.
  const struct {
    const char* steps;
    bool in_place;
  } cases[] = {
      {"tt", true}, {"tf", false}, {"ft", false}, {"tr", false}, {"rt", true}, {"r", false},
  };
  for (const auto& c : cases) {
    Changes changes(Changes::LOCAL);
    std::string ids;
    for (const char* step = c.steps; *step; ++step) {
      if (*step == 'r') {
        changes.ReloadIndex("Thread/all");
      } else {
        // The id carries the position of the step: "tf" records t0 and t1, while "rt" records only
        // t1, because the reload took position 0. The ids rise with the steps, so the expected
        // text can list them as they were added.
        const std::string id = std::string("t") + static_cast<char>('0' + (step - c.steps));
        changes.AddIndexEntry("Thread/all", id, *step == 't');
        ids += " ids: '" + id + "'";
      }
    }
    const std::string flag = c.in_place ? "true" : "false";
    EXPECT_EQ(Serialized(changes),
              Expected("indexes { index_id: 'Thread/all' in_place: " + flag + ids + " } data {}"))
        << c.steps;
    // The editor reloads what it shows of the list, and is not told the ids.
    EXPECT_EQ(Serialized(changes, /*for_js=*/true),
              Expected("indexes { index_id: 'Thread/all' in_place: " + flag + " } data {}"))
        << c.steps;
    // Even "r", which records no id at all, is a change that has to be sent.
    EXPECT_FALSE(changes.empty()) << c.steps;
  }
}

TEST(ChangesTest, EntriesOfATemporaryIdGoUnderItsRealIdOnceKnown) {
  Changes changes(Changes::NETWORK);
  // Recorded before its real id is known, this entry keeps the temporary id. AddTempId does not go
  // back over entries that are already there.
  changes.AddIndexEntry("Message/t", "temp:D1", true);
  changes.AddTempId("temp:D1", "abcAD000001");
  changes.AddTempId("temp:D2", "abcAD000002");
  changes.AddTempId("temp:D2", "abcAD000003");  // The later replaces.
  // The mapping is looked up when the entry is added, and by then the second one has replaced the
  // first, so the entry becomes abcAD000003.
  changes.AddIndexEntry("Message/t", "temp:D2", true);
  changes.AddIndexEntry("Message/t", "temp:D3", true);
  // The ids come back sorted and not in the order of the calls. A list that was never touched
  // reads as empty.
  EXPECT_THAT(changes.IndexIds("Message/t"), ElementsAre("abcAD000003", "temp:D1", "temp:D3"));
  EXPECT_THAT(changes.IndexIds("Message/other"), IsEmpty());
}

// The temporary ids, the cell sections and the rows are added out of order on purpose, so the
// expected text shows that each group is written sorted.
TEST(ChangesTest, SerializeWritesEachGroupInOrder) {
  Changes changes(Changes::NETWORK);
  changes.AddTempId("temp:D2", "abcAD000002");
  changes.AddTempId("temp:D1", "abcAD000001");
  changes.AddIndexTempId("Message/temp:A1", "Message/abcAA000001");
  changes.AddCellSectionRow("d1", "c1", "r2");
  changes.AddCellSectionRow("d1", "c1", "r1");
  // The same row a second time: it is written once, although the summary would count it twice.
  changes.AddCellSectionRow("d1", "c1", "r1");
  changes.AddCellSectionRow("d0", "c9", "r1");
  Parcel parcel;
  parcel.set_type(Parcel::THUMBNAIL);
  parcel.set_key("doc");
  changes.AddParcel(parcel);
  proto::rollouts::RolloutState rollouts;
  rollouts.set_markup_mode(true);
  changes.SetRolloutState(rollouts);
  changes.set_unseen_signals_count_changed();
  changes.set_leveldb_write_error();

  EXPECT_EQ(Serialized(changes), Expected(R"(
      temp_ids { temp_id: 'temp:D1' real_id: 'abcAD000001' }
      temp_ids { temp_id: 'temp:D2' real_id: 'abcAD000002' }
      index_temp_ids { temp_id: 'Message/temp:A1' real_id: 'Message/abcAA000001' }
      cell_sections { document_id: 'd0' container_id: 'c9' changed_rows { row_id: 'r1' } }
      cell_sections {
        document_id: 'd1' container_id: 'c1'
        changed_rows { row_id: 'r1' } changed_rows { row_id: 'r2' }
      }
      data { parcels { type: THUMBNAIL key: 'doc' } rollout_state { markup_mode: true } }
      unseen_signals_count_changed: true
      leveldb_write_error: true)"));
  // The data field is present even when nothing was recorded, so a reader finds an empty message
  // there and not an unset one.
  EXPECT_EQ(Serialized(Changes(Changes::LOCAL)), Expected("data {}"));
}

TEST(ChangesTest, EditorGetsParcelBodiesAsTextAndTheChangeSetKeepsItsOwn) {
  ElementResourceManifest manifest;
  manifest.set_resources_sequence(5);
  Parcel parcel;
  parcel.set_type(Parcel::ELEMENT_RESOURCE_MANIFEST);
  parcel.set_key("config");
  // The body is stored in protobuf's binary form, and the editor's copy must turn it into text.
  ASSERT_TRUE(manifest.SerializePartialToString(parcel.mutable_data()));
  Changes changes(Changes::NETWORK);
  changes.AddParcel(parcel);

  ChangesData data;
  changes.SerializeForJs(&data);
  ASSERT_EQ(data.data().parcels_size(), 1);
  // Four nulls fill the unset places before the 5, and the array ends after the last field that is
  // set.
  EXPECT_EQ(data.data().parcels(0).data(), "[null,null,null,null,5]");
  // The conversion works on the copy in the output. If it changed the stored parcel, a later plain
  // Serialize would hand out text where binary is expected.
  EXPECT_EQ(changes.payload().parcels(0).data(), parcel.data());
}

TEST(ChangesTest, SessionsNameTheirUsersThreadsAndFolders) {
  Changes changes(Changes::NETWORK);
  // The messaging field is cut at commas, and each piece loses what follows its hyphen:
  // 't1-5,t2,t3-x' names t1, t2 and t3. As t1 is already listed through thread_id, only t2 and t3
  // are added at the end.
  changes.AddSession(test::Parse<Session>(R"(
      user_id: 'u1' thread_id: 't1' messaging: 't1-5,t2,t3-x'
      folder_union: 'F0000000001,F0000000002')"));
  // Ten characters hold no folder id; an unset field names nothing.
  changes.AddSession(test::Parse<Session>("folder_union: 'F000000000' messaging: ''"));
  // Sessions alone don't count as changes when presence is ignored, but they do for the plain
  // test.
  EXPECT_TRUE(changes.empty_ignoring_presence());
  EXPECT_FALSE(changes.empty());

  UserPresence presence;
  // The user's id equals the first folder's on purpose. It is listed once among the users and once
  // among the folders, so these two groups are not checked against each other.
  presence.set_user_id("F0000000001");
  changes.AddUserPresence(presence);

  ChangesData data;
  changes.Serialize(&data);
  // Users, threads, folders, then the threads messaged in that are not listed already.
  EXPECT_THAT(data.presence_ids(),
              ElementsAre("F0000000001", "u1", "t1", "F0000000001", "F0000000002", "t2", "t3"));
}

// A set that holds only temporary ids counts as empty, although Serialize would write them.
// Presence, index entries, reloads and flags make the set not empty and still give no summary, and
// without a summary Log writes no line.
TEST(ChangesTest, OnlyObjectsParcelsAndRowsMakeASummary) {
  const test::ManualClock clock;
  const struct {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*record)(Changes*);
    bool empty;
    bool empty_ignoring_presence;
  } cases[] = {
      {"nothing", [](Changes*) {}, true, true},
      {"temporary ids",
       [](Changes* c) {
         c->AddTempId("temp:D1", "abcAD000001");
         c->AddIndexTempId("Message/temp:A1", "Message/abcAA000001");
       },
       true, true},
      {"presence", [](Changes* c) { c->AddSession(test::Parse<Session>("thread_id: 't'")); }, false,
       true},
      {"an index entry", [](Changes* c) { c->AddIndexEntry("Thread/all", "t", true); }, false,
       false},
      {"a reload", [](Changes* c) { c->ReloadIndex("Thread/all"); }, false, false},
      {"a flag", [](Changes* c) { c->set_leveldb_write_error(); }, false, false},
  };
  for (const auto& c : cases) {
    const test::LogCapture log;
    Changes changes(Changes::NETWORK);
    c.record(&changes);
    EXPECT_EQ(changes.empty(), c.empty) << c.what;
    EXPECT_EQ(changes.empty_ignoring_presence(), c.empty_ignoring_presence) << c.what;
    EXPECT_EQ(changes.Summary("PARTIAL"), "") << c.what;
    changes.Log(Source::PARTIAL);
    EXPECT_THAT(log.Lines(LogLevel::DATA), IsEmpty()) << c.what;
  }
}

TEST(ChangesTest, SummaryCountsRowsParcelsAndPendingParcels) {
  test::ManualClock clock;
  const test::LogCapture log;
  Changes changes(Changes::NETWORK);
  changes.AddCellSectionRow("d", "c", "r1");
  changes.AddCellSectionRow("d", "c", "r1");  // Counted again.
  changes.AddCellSectionRow("d", "c", "r2");
  // Type 0 is the thumbnail and type 2 the manifest, as the expected counts show. Type 7 has no
  // name and is counted as UNKNOWN.
  for (const int type : {2, 0, 7, 0}) {
    Parcel parcel;
    parcel.set_type(static_cast<Parcel_Type>(type));
    changes.AddParcel(parcel);
  }
  changes.AddPendingParcel(Parcel::ORBISPHERE_RECORD_DESCRIBE);
  changes.AddPendingParcel(Parcel::ELEMENT_RESOURCE_MANIFEST);
  changes.AddPendingParcel(Parcel::ELEMENT_RESOURCE_MANIFEST);
  EXPECT_FALSE(changes.empty());
  // 1,234,567 microseconds are 1234.567 milliseconds, printed rounded as 1234.57. The total adds 3
  // rows, 4 parcels and 3 pending parcels.
  clock.Advance(std::chrono::microseconds(1'234'567));

  const std::string parts =
      ": 3 CELL ROW, 4 PARCEL (2 THUMBNAIL, 1 ELEMENT_RESOURCE_MANIFEST, 1 UNKNOWN), "
      "3 PENDING_PARCEL (2 ELEMENT_RESOURCE_MANIFEST, 1 ORBISPHERE_RECORD_DESCRIBE): "
      "10 total in 1234.57ms";
  EXPECT_EQ(changes.Summary("X"), "X" + parts);
  changes.Log(Source::LISTEN);
  // A source without a name leaves the prefix empty, so the line starts with the colon. The clock
  // stands still between the calls, which is why both lines carry the same time.
  changes.Log(static_cast<Source_Type>(99));
  EXPECT_THAT(log.Lines(LogLevel::DATA), ElementsAre("LISTEN" + parts, parts));
}

}  // namespace
}  // namespace syncer
