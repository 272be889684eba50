/*
 * Tests what a database start does: running one-shot upgrade and resync steps, rebuilding indexes,
 * loading stored objects into a payload and filling the search index. Tests put objects or raw
 * keys into a store, often reopen it to begin another start over the same data, call an
 * initialization method and then look at preferences, keys, search counts or logs. Each one-shot
 * step leaves a preference holding the clock's time at which it ran, and that marker is what keeps
 * it from running at the next start. The last test replays a start many times over copies of one
 * store, failing a different file operation each time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "proto/fragments.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/index.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"
#include "syncer/leveldb_env/env.h"
#include "tests/support/faulty_env.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/core/database/database_fixture.h"

namespace syncer::testing_database {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::Not;
using testing::StartsWith;

constexpr char THREAD_ID_[] = "thrAA000001";
constexpr char OTHER_THREAD_ID_[] = "thrAA000002";

// Every marker of a one-shot step that a fresh store runs, in the order of the steps.
const char* const FRESH_STORE_MARKERS_[] = {
    "perform_index_upgrade_THREAD_10",
    "perform_index_upgrade_FOLDER_8",
    "perform_index_upgrade_FOLDER_OBJECT_7",
    "perform_index_upgrade_CONTACT_6",
    "perform_index_upgrade_COMPANY_3",
    "perform_index_upgrade_WORKGROUP_12",
    "perform_index_upgrade_COMPANY_MEMBER_2",
    "perform_index_upgrade_WORKGROUP_MEMBER_9",
    "perform_index_upgrade_INVITED_COMPANY_MEMBER_2",
    "upgrade_companies_intercept_public_sharing2",
    "user_requests",
    "resync_folder_members",
    "resync_wg_members",
    "resync_folders_for_company_stub",
    "resync_threads_3",
    "resync_thread_members3",
    "resync_robot_thread_members",
    "local_document_snapshots_prelaunch_purge",
    "resource_manifest_parcels",
};

// The title goes into the inbox record, and it is the text that the search tests below expect to
// find.
Thread MakeThread(const std::string& id, const std::string& title) {
  Thread thread;
  thread.set_id(id);
  thread.set_sequence(1);
  thread.set_part_checksum(7);
  thread.mutable_inbox_record()->set_effective_title(title);
  return thread;
}

// Both members made with this share one thread and one user, so in the resync test the robot flag
// alone can explain why one is resent and the other is not.
ThreadMember MakeMember(const std::string& id, bool robot) {
  ThreadMember member;
  member.set_id(id);
  member.set_thread_id(THREAD_ID_);
  member.set_user_id(USER_ID_);
  member.set_sequence(1);
  member.set_part_checksum(5);
  member.set_robot(robot);
  return member;
}

class DatabasePrimingTest : public DatabaseTest {
 protected:
  // Drops the loaded payload and reports only success. Tests that look at the loaded objects call
  // InitializeObjects themselves.
  bool Initialize() {
    Payload payload;
    return database().InitializeObjects(&payload);
  }

  // Whether the member's stored copy has been marked for the service to resend.
  bool ForcedToResync(const std::string& id) {
    // A member that is not stored gives false as well, so a false answer alone does not prove that
    // the member exists. Both fields must hold the invalid value for a true one.
    const std::optional<ThreadMember> member = storage().Load<ThreadMember>(id);
    return member && member->part_checksum() == Type::INVALID_CHECKSUM_ &&
           member->modality() == Type::INVALID_CHECKSUM_;
  }

  // The two kinds are joined as flags, so a title is counted whether it came from a loaded thread
  // or from a stored fragment.
  int SearchCount(const std::string& text) {
    return database().autocomplete()->CountMatches(text,
                                                   autocomplete::DOCUMENT | autocomplete::FRAGMENT);
  }

  // Time stands still until a test advances it, which lets markers be compared exactly with
  // START_USEC_.
  test::ManualClock clock_;
};

TEST_F(DatabasePrimingTest, FreshStoreRunsEachStepOnce) {
  ASSERT_TRUE(Initialize());
  const std::string first_run = std::to_string(test::ManualClock::START_USEC_);
  for (const char* marker : FRESH_STORE_MARKERS_)
    EXPECT_EQ(Preference(marker), first_run) << marker;
  // Without its first upgrade, a store never had thread members indexed the old way.
  EXPECT_EQ(Preference("perform_index_upgrade_THREAD_MEMBER_2"), "");

  // One second adds 1,000,000 to the microsecond time, so a step that ran again would leave a
  // marker different from first_run. With the clock left alone, a second run would write the same
  // value and go unnoticed.
  clock_.Advance(std::chrono::seconds(1));
  Reopen();
  ASSERT_TRUE(Initialize());
  for (const char* marker : FRESH_STORE_MARKERS_)
    EXPECT_EQ(Preference(marker), first_run) << marker;
}

TEST_F(DatabasePrimingTest, ThreadMembersAreUpgradedAfterTheirFirstUpgrade) {
  // This earlier marker is what sets the store apart from the fresh one above, where the second
  // upgrade of thread members is skipped.
  SetPreference("perform_index_upgrade_THREAD_MEMBER_1", "1");
  ASSERT_TRUE(Initialize());
  EXPECT_EQ(Preference("perform_index_upgrade_THREAD_MEMBER_2"),
            std::to_string(test::ManualClock::START_USEC_));
}

// Both cases share one store, so each round first undoes what the round before left in it.
TEST_F(DatabasePrimingTest, RobotMembersAloneAreResentOnceTheOthersWere) {
  const struct {
    bool members_resent_before;
    bool person_resent;
  } cases[] = {
      {false, true},  // All members are resent, robots with them.
      {true, false},  // Only the robots are left.
  };
  const ThreadMember person = MakeMember("memAF000001", false);
  const ThreadMember robot = MakeMember("memAF000002", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members_resent_before);
    Reopen();
    // Writes the members again with their ordinary checksums. The first case ends with both marked
    // for resending, and the second could not expect an unmarked person without this.
    ASSERT_TRUE(Write({&person, &robot}));
    for (const char* marker : FRESH_STORE_MARKERS_) SetPreference(marker, "");
    // Has to follow the clearing loop, because this marker is in the same list and would be wiped
    // by it.
    if (c.members_resent_before) SetPreference("resync_thread_members3", "1");

    ASSERT_TRUE(Initialize());
    EXPECT_EQ(ForcedToResync("memAF000001"), c.person_resent);
    EXPECT_TRUE(ForcedToResync("memAF000002"));
    // The robots' own marker is set even when the general resync has already covered them, so the
    // next start does not resend them a second time.
    EXPECT_NE(Preference("resync_robot_thread_members"), "");
    EXPECT_TRUE(test::IsConsistent(database()));
  }
}

TEST_F(DatabasePrimingTest, RebuildThatFailsIsTriedAgainAtTheNextStart) {
  ASSERT_TRUE(Write(MakeThread(THREAD_ID_, "plans")));
  Reopen();  // The rebuild is the first write into a new log, which cannot grow at all.
  Payload payload;
  {
    // The limit lasts until the end of this block, so the reopening further down can write again.
    const test::FileSizeLimit full_disk(1);
    EXPECT_FALSE(database().InitializeObjects(&payload));
  }
  // The marker stays unset when the rebuild fails. Were it written anyway, the next start would
  // skip the step and leave the indexes as they were.
  EXPECT_EQ(Preference("perform_index_upgrade_THREAD_10"), "");
  ASSERT_FALSE(delegate_.metrics.empty());
  EXPECT_EQ(delegate_.metrics.back().first, "leveldb_write_error");
  EXPECT_EQ(payload.threads_size(), 0);  // Nothing was loaded.

  Reopen();
  ASSERT_TRUE(Initialize());
  EXPECT_NE(Preference("perform_index_upgrade_THREAD_10"), "");
  EXPECT_TRUE(test::IsConsistent(database()));
}

TEST_F(DatabasePrimingTest, RebuildRestoresTheEntriesOfItsKindAlone) {
  Section section;
  section.set_id("secAC000001");
  section.set_document_id("docAB000001");
  section.set_thread_id(THREAD_ID_);
  section.set_position_path("a");
  const Thread thread = MakeThread(THREAD_ID_, "plans");
  ASSERT_TRUE(Write({&thread, &section}));
  // No thread with this id is ever written, so a rebuild that derives the list from stored threads
  // has no reason to produce the entry again. The section entry below is stale in the same way.
  const std::string stale_thread_entry = IndexKey("Thread/all", "x", OTHER_THREAD_ID_);
  const std::string stale_section_entry = IndexKey("Section/docAB000001", "b", "secAC000009");
  Put(stale_thread_entry, OTHER_THREAD_ID_);
  Put(stale_section_entry, "secAC000009");

  // Rebuilding threads removes the stale thread entry but must leave the section lists alone, even
  // their stale entry. The full rebuild afterwards is what clears that one.
  ASSERT_TRUE(database().RebuildIndexesForType(proto::id::THREAD));
  EXPECT_FALSE(Has(stale_thread_entry));
  EXPECT_TRUE(Has(stale_section_entry));

  ASSERT_TRUE(database().RebuildIndexes());
  EXPECT_FALSE(Has(stale_section_entry));
  EXPECT_TRUE(test::IsConsistent(database()));
}

TEST_F(DatabasePrimingTest, KindsWithoutTheirOwnObjectsAreNotRebuilt) {
  Section section;
  section.set_id("secAC000001");
  section.set_document_id("docAB000001");
  section.set_thread_id(THREAD_ID_);
  ASSERT_TRUE(Write(section));
  const proto::id::Type kinds[] = {
      proto::id::CELL_SECTION,       // Shares the sections' class, and would erase their lists.
      proto::id::INBOX_AND_BROWSER,  // Has no class at all.
      static_cast<proto::id::Type>(200),  // Is no kind.
  };
  for (const proto::id::Type kind : kinds) {
    // A new capture for each kind keeps the count at one error per refused call instead of adding
    // up over the loop.
    const test::LogCapture log;
    EXPECT_FALSE(database().RebuildIndexesForType(kind)) << kind;
    EXPECT_EQ(log.Errors().size(), 1u) << kind;
  }
  // The section's list must survive the refused calls, above all the one for cell sections.
  std::vector<std::string> ids;
  database().LoadIndex("Section/docAB000001", &ids);
  EXPECT_THAT(ids, ElementsAre("secAC000001"));
  EXPECT_TRUE(test::IsConsistent(database()));
}

TEST_F(DatabasePrimingTest, PrimedKindsAreLoadedAndCheckedRootsRemembered) {
  Message message;
  message.set_id("msgAD000001");
  message.set_thread_id(THREAD_ID_);
  User user;
  user.set_id(USER_ID_);
  const Thread thread = MakeThread(THREAD_ID_, "plans");
  ASSERT_TRUE(Write({&thread, &message, &user}));
  // The thread's id is part of the key itself, and priming remembers it so that
  // IsRootIdChecksummed can answer for it.
  Put(ChecksumSafeKey(THREAD_ID_), "");

  Payload payload;
  ASSERT_TRUE(database().InitializeObjects(&payload));
  ASSERT_EQ(payload.threads_size(), 1);
  EXPECT_EQ(payload.threads(0).id(), THREAD_ID_);
  EXPECT_EQ(payload.users_size(), 1);
  EXPECT_EQ(payload.messages_size(), 0);  // Not a primed kind.
  EXPECT_TRUE(database().IsRootIdChecksummed(THREAD_ID_));
}

TEST_F(DatabasePrimingTest, SearchIndexIsFilledFromThePayloadAndTheFragments) {
  // The threads, users and contacts are handed over in this payload and never stored. Only the
  // fragment is read from the store.
  Payload payload;
  *payload.add_threads() = MakeThread(THREAD_ID_, "plans");
  User user;
  user.set_id("usrAE000002");
  user.set_name("Ada Lovelace");
  *payload.add_users() = user;
  // Two contacts of one user: the later one counts.
  for (const double affinity : {1.0, 4.0}) {
    Contact* contact = payload.add_contacts();
    // The contact is already in the list when its size is read, so the ids end in 1 and 2:
    // conAJ000001 with affinity 1.0, then conAJ000002 with 4.0.
    contact->set_id("conAJ00000" + std::to_string(payload.contacts_size()));
    contact->set_user_id("usrAE000002");
    contact->set_affinity(affinity);
  }
  proto::fragments::Fragment fragment;
  fragment.set_id(OTHER_THREAD_ID_);
  fragment.mutable_thread()->set_title("budget");
  fragment.mutable_thread()->set_thread_class(proto::threads::ThreadEnum::DOCUMENT);
  // The part between "fragment/" and ">/" is the label, here "threads/x". The same label is passed
  // to SetThreadSource below to take the entry out.
  Put(std::string("fragment/threads/x>/") + OTHER_THREAD_ID_, fragment.SerializeAsString());

  ASSERT_TRUE(database().InitializeIndexes(payload, nullptr));
  EXPECT_EQ(SearchCount("plans"), 1);
  EXPECT_EQ(SearchCount("budget"), 1);
  EXPECT_EQ(database().autocomplete()->GetAffinity("usrAE000002"), 4.0);

  // The fragment is known under the label of its key, which is what removes it again.
  database().autocomplete()->SetThreadSource(OTHER_THREAD_ID_, /*deleted=*/true, "threads/x");
  EXPECT_EQ(SearchCount("budget"), 0);
}

TEST_F(DatabasePrimingTest, OtherEntryPointsPrimeWhatTheyName) {
  const Thread thread = MakeThread(THREAD_ID_, "plans");
  ASSERT_TRUE(Write(thread));
  Reopen();
  ASSERT_TRUE(database().InitializeSignalsAndThreads());
  EXPECT_NE(Preference("resource_manifest_parcels"), "");  // It upgrades the store too.
  // Starts over with a new database, so the search entry found below comes from this entry point,
  // which loads the objects and fills the index without a payload from the caller.
  Reopen();
  ASSERT_TRUE(database().InitializeObjectsAndIndexes());
  EXPECT_EQ(SearchCount("plans"), 1);
}

TEST_F(DatabasePrimingTest, ThumbnailsAreAskedForOnlyTheFirstTime) {
  Document document;
  document.set_id("docAB000001");
  document.set_updated_usec(5);
  ASSERT_TRUE(Write(document));
  // The key ends in the document's update time, so it must match the 5 set above.
  const std::string download = ParcelDownloadKey(Parcel_Type_THUMBNAIL, "docAB000001", "5");

  // With the marker present, enabling thumbnails switches them on but asks for no download,
  // although a document without one is stored.
  SetPreference("parcels_initialized", "1");
  database().EnableThumbnailParcels();
  EXPECT_TRUE(storage().thumbnail_parcels_enabled());
  EXPECT_FALSE(Has(download));

  Reopen();
  // Clearing the marker makes this count as the first time again, so the stored document gets its
  // download key and the marker is written with the current time.
  SetPreference("parcels_initialized", "");
  database().EnableThumbnailParcels();
  EXPECT_TRUE(Has(download));
  EXPECT_EQ(Preference("parcels_initialized"), std::to_string(test::ManualClock::START_USEC_));
  EXPECT_TRUE(test::IsConsistent(database()));
}

// A preference that cannot be read is no preference never set: no single file operation that
// fails in a start makes it ask for the first download again, or run a one-shot step again.
TEST_F(DatabasePrimingTest, ReadThatFailsOnceIsNoFirstStart) {
  Document document;
  document.set_id("docAB000001");
  document.set_updated_usec(5);
  ASSERT_TRUE(Write(document));
  database().EnableThumbnailParcels();
  ASSERT_TRUE(Initialize());
  // A record beside each preference, so that each is read from a block of its own, which a read
  // of another does not bring into the cache.
  SetPreference("parcels_initialized/", std::string(8192, 'x'));
  for (const char* name : FRESH_STORE_MARKERS_) {
    SetPreference(std::string(name) + "/", std::string(8192, 'x'));
  }
  database_.reset();  // Into a table.
  // The copy is taken after the database is closed and all markers are set. Starts may change the
  // store, so each round begins from this copy.
  const std::filesystem::path store = StorePath(), pristine = folder_ / "pristine";
  std::filesystem::copy(store, pristine, std::filesystem::copy_options::recursive);

  // Each start, up to the end of its priming.
  const auto start = [&](leveldb::Env* layer) {
    // The file layer is set before Open, so operations made while opening are counted and failed
    // too. A start may give up at any point, and its result is ignored because the log lines alone
    // are judged.
    Database database;
    database.SetFileLayer(layer);
    if (!database.Open(USER_ID_, folder_.path(), API_URL_, false, true, nullptr, nullptr)) return;
    database.EnableThumbnailParcels();
    Payload payload;
    database.InitializeObjects(&payload);
  };
  // A first run without faults counts the operations, which gives the loop its bound: with 40
  // operations, rounds 1 to 40 would each fail a different one.
  test::FaultyEnv counting(&leveldb::Win32::Win32Env::instance(), test::FaultyEnv::Fault::NONE, 0);
  start(&counting);
  const std::int64_t operations = counting.operations();
  // With a count of zero the loop would not run and the test would pass without checking anything.
  ASSERT_GT(operations, 0);

  for (std::int64_t at = 1; at <= operations; ++at) {
    SCOPED_TRACE(at);
    std::filesystem::remove_all(store);
    std::filesystem::copy(pristine, store, std::filesystem::copy_options::recursive);
    const test::LogCapture log;
    test::FaultyEnv layer(&leveldb::Win32::Win32Env::instance(), test::FaultyEnv::Fault::ONCE, at);
    start(&layer);
    const std::vector<std::string> lines = log.Lines(LogLevel::INFO);
    EXPECT_THAT(lines, Not(Contains("Downloading parcels for the first time")));
    EXPECT_THAT(lines, Not(Contains(StartsWith("Forcing resync for"))));
    // A line about all types is allowed. One that names a single type means that a one-shot
    // upgrade ran again although its marker was set.
    EXPECT_THAT(
        lines,
        Not(Contains(AllOf(StartsWith("Upgrading indexes for"), Not(EndsWith("all types."))))));
    // Stops at the first operation that causes a failure, so the trace names the lowest such
    // number and later rounds do not repeat the report.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace syncer::testing_database
