/*
 * Feeds hand-made service responses to a database over a real store and checks what it keeps of
 * them: objects, checkpoints, checksums, markers and flags. The tests read the result back through
 * the storage, the preferences, the checksum calls or raw keys. Steps within a test share one
 * store, so earlier responses shape later ones, and a reopen shows what reached the disk.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/database/database_fixture.h"

namespace syncer::testing_database {
namespace {

using Response = proto::api::SyncerResponse;

constexpr char THREAD_ID_[] = "thrAA000001";
constexpr char OTHER_THREAD_ID_[] = "thrAA000002";
constexpr char FOLDER_ID_[] = "fldAO000001";

// A response that carries one thread and both checkpoints.
Response ThreadResponse() {
  return test::Parse<Response>(R"(payloads {
      threads { id: "thrAA000001" sequence: 1 part_checksum: 15 }
      min_updated_usec: 42 update_checkpoint_usec: 43
  })");
}

class DatabaseApplyTest : public DatabaseTest {
 protected:
  // Defaults to PARTIAL, whose checkpoints move even before the first complete answer. The changes
  // are dropped on return, so a test that needs them calls the database itself.
  bool Apply(const Response& response, Source_Type source = Source::PARTIAL) {
    Changes changes(Changes::NETWORK);
    return database().ApplySyncerResponse(response, &changes, source);
  }

  bool Stored(const std::string& thread_id) {
    return storage().Load<Thread>(thread_id).has_value();
  }

  test::ManualClock clock_;
};

// The checkpoints of a BACKLOG answer are held back until the first-response preference is set;
// the objects are stored either way.
TEST_F(DatabaseApplyTest, CheckpointsWaitForTheFirstPartialAnswer) {
  const struct {
    const char* name;
    Source_Type source;
    const char* first_response_complete;
    bool checkpoints_move;
  } cases[] = {
      {"backlog into an empty store", Source::BACKLOG, "", false},
      {"partial into an empty store", Source::PARTIAL, "", true},
      {"backlog after the first answer", Source::BACKLOG, "1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one store: without this, the 42 and 43 that the second row writes would still
    // be there in the third and pass for its own.
    for (const char* name : {"min_updated_usec", "update_checkpoint_usec"}) SetPreference(name, "");
    SetPreference("update_inbox_first_response_complete", c.first_response_complete);

    ASSERT_TRUE(Apply(ThreadResponse(), c.source));
    EXPECT_TRUE(Stored(THREAD_ID_));
    EXPECT_EQ(Preference("min_updated_usec"), c.checkpoints_move ? "42" : "");
    EXPECT_EQ(Preference("update_checkpoint_usec"), c.checkpoints_move ? "43" : "");
  }
  EXPECT_TRUE(test::IsConsistent(database()));
}

TEST_F(DatabaseApplyTest, BacklogCheckpointMovesEvenWhenTheObjectsCannotBeStored) {
  Response response = ThreadResponse();
  response.mutable_payloads()->set_backlog_updated_usec(-5);
  // The largest value, expected back as 18446744073709551615: a signed conversion on the way would
  // give -1.
  response.set_compound_recipe3_checksum(UINT64_MAX);
  *response.add_group_marker_updates() = test::Parse<proto::api::RootData>(R"(
      root_id: "thrAA000001" root_metadata { modality: 4 }
      group_data { id_type: MESSAGE load_object_marker_sequence: 11 })");
  // Larger than the room left in the store's log, which cannot grow.
  response.mutable_payloads()->mutable_threads(0)->mutable_inbox_record()->set_effective_title(
      std::string(200'000, 'x'));

  Reopen();
  {
    // In a block of its own, so that the limit is lifted before the store is reopened.
    const test::FileSizeLimit full_disk(100'000);
    EXPECT_FALSE(Apply(response));
  }
  // These two are kept although the apply fails, while the update checkpoint and the group marker
  // are not.
  EXPECT_EQ(Preference("backlog_updated_usec"), "-5");
  EXPECT_EQ(Preference("compound_recipe3_checksum"), "18446744073709551615");
  EXPECT_EQ(Preference("min_updated_usec"), "");
  EXPECT_FALSE(Has(ChecksumGroupKey(THREAD_ID_, proto::id::MESSAGE)));

  Reopen();
  EXPECT_FALSE(Stored(THREAD_ID_));
  EXPECT_TRUE(test::IsConsistent(database()));
}

// The second apply succeeds and leaves the 7: a zero is taken as no checksum given, not as a new
// value.
TEST_F(DatabaseApplyTest, CompoundChecksumOfZeroIsNotStored) {
  ASSERT_TRUE(Apply(test::Parse<Response>("compound_recipe3_checksum: 7")));
  ASSERT_TRUE(Apply(test::Parse<Response>("compound_recipe3_checksum: 0")));
  EXPECT_EQ(Preference("compound_recipe3_checksum"), "7");
}

// The first thread is on both lists and the second on the destroy list alone: a request to sync
// overrides one to destroy.
TEST_F(DatabaseApplyTest, RootToDestroyAndToSyncIsKept) {
  ASSERT_TRUE(Apply(test::Parse<Response>(R"(
      root_ids_to_destroy: "thrAA000001" root_ids_to_destroy: "thrAA000002"
      root_ids_to_sync: "thrAA000001")")));
  EXPECT_FALSE(database().checksum()->IsRootIdDestroyed(THREAD_ID_));
  EXPECT_TRUE(database().checksum()->IsRootIdDestroyed(OTHER_THREAD_ID_));
}

// Two questions are told apart. IsRootIdChecksummed reports the mark, which a matching thread
// receives and a matching folder does not. RootIdIsChecksummed compares the store's root with the
// one remembered from the service, so a folder can pass it.
TEST_F(DatabaseApplyTest, ThreadsWhoseRootChecksumMatchesAreMarked) {
  Thread thread;
  thread.set_id(THREAD_ID_);
  thread.set_sequence(1);
  thread.set_part_checksum(15);
  Folder folder;
  folder.set_id(FOLDER_ID_);
  folder.set_sequence(1);
  folder.set_part_checksum(9);
  ASSERT_TRUE(Write({&thread, &folder}));
  const std::uint64_t thread_root = database().checksum()->GetRootChecksum(THREAD_ID_);
  const std::uint64_t folder_root = database().checksum()->GetRootChecksum(FOLDER_ID_);
  // With a root of 0, the zero sent below would match by accident.
  ASSERT_NE(thread_root, 0u);

  Response response;
  proto::api::RootChecksum* root = response.add_root_checksums();
  root->set_id(FOLDER_ID_);  // Only threads are marked.
  root->set_recipe3_root_checksum(folder_root);
  root = response.add_root_checksums();
  root->set_id(THREAD_ID_);
  root->set_recipe3_root_checksum(0);  // Says nothing.
  ASSERT_TRUE(Apply(response));
  EXPECT_FALSE(database().IsRootIdChecksummed(THREAD_ID_));
  EXPECT_FALSE(database().IsRootIdChecksummed(FOLDER_ID_));
  EXPECT_TRUE(database().RootIdIsChecksummed(FOLDER_ID_));
  EXPECT_FALSE(database().RootIdIsChecksummed(THREAD_ID_));

  // The pointer still leads to the thread's entry, the last one added, so the same response is
  // applied again with the right checksum.
  root->set_recipe3_root_checksum(thread_root);
  ASSERT_TRUE(Apply(response));
  EXPECT_TRUE(database().IsRootIdChecksummed(THREAD_ID_));
  EXPECT_TRUE(Has(ChecksumSafeKey(THREAD_ID_)));
  EXPECT_TRUE(database().RootIdIsChecksummed(THREAD_ID_));

  // A thread of the payload is compared once it is stored.
  Response payload = test::Parse<Response>(R"(payloads {
      threads { id: "thrAA000002" sequence: 1 part_checksum: 15 }
  })");
  ASSERT_TRUE(Apply(payload));
  ASSERT_FALSE(database().IsRootIdChecksummed(OTHER_THREAD_ID_));
  // The higher sequence makes this a newer version while the part checksum stays 15, so the root
  // read from the store before the apply still holds after it.
  payload.mutable_payloads()->mutable_threads(0)->set_sequence(2);
  payload.mutable_payloads()->mutable_threads(0)->set_recipe3_root_checksum(
      database().checksum()->GetRootChecksum(OTHER_THREAD_ID_));
  ASSERT_TRUE(Apply(payload));
  EXPECT_TRUE(database().IsRootIdChecksummed(OTHER_THREAD_ID_));
  EXPECT_TRUE(test::IsConsistent(database()));
}

TEST_F(DatabaseApplyTest, ServiceRootChecksumsAreForgottenAfterFiveMinutes) {
  // Neither root has a record, so the service's 0 matches for as long as it is remembered.
  const auto sent = [](const char* id) {
    Response response;
    response.add_root_checksums()->set_id(id);
    return response;
  };
  // Moves the clock to this many seconds after its start, not by that many: after 100, a call with
  // 300 advances it by 200. Times must not go backwards.
  const auto at = [&](int seconds, const Response& response) {
    clock_.Advance(std::chrono::seconds(seconds) -
                   std::chrono::microseconds(clock_.Now() - test::ManualClock::START_USEC_));
    ASSERT_TRUE(Apply(response));
  };
  EXPECT_FALSE(database().RootIdIsChecksummed(FOLDER_ID_));

  at(0, sent(FOLDER_ID_));
  at(100, sent(THREAD_ID_));  // Prunes: more than a minute since the first apply.
  at(300, Response());        // Prunes, and keeps the folder, 300 seconds old.
  EXPECT_TRUE(database().RootIdIsChecksummed(FOLDER_ID_));
  at(301, Response());  // Too soon to prune again.
  // A read does not check the age: at 301 seconds the folder is past the limit, yet it counts
  // until a prune removes it.
  EXPECT_TRUE(database().RootIdIsChecksummed(FOLDER_ID_));
  // Comes 61 seconds after the last prune, so this one runs: the folder, 361 seconds old, goes,
  // and the thread, 361 - 100 = 261 seconds old, stays.
  at(361, Response());
  EXPECT_FALSE(database().RootIdIsChecksummed(FOLDER_ID_));
  EXPECT_TRUE(database().RootIdIsChecksummed(THREAD_ID_));
}

// The refused update stands between two good ones: Apply reports the failure, but the update after
// it is still stored.
TEST_F(DatabaseApplyTest, EveryGroupMarkerUpdateIsTried) {
  ASSERT_FALSE(Apply(test::Parse<Response>(R"(
      group_marker_updates {
        root_id: "thrAA000001" root_metadata { modality: 4 }
        group_data { id_type: MESSAGE load_object_marker_sequence: 11 }
      }
      group_marker_updates {  # Both kinds of marker at once: refused.
        root_id: "thrAA000003" root_metadata { modality: 4 }
        group_data { id_type: MESSAGE load_object_marker_sequence: 11 checksum_marker_sequence: 2 }
      }
      group_marker_updates {
        root_id: "thrAA000002" root_metadata { modality: 4 }
        group_data { id_type: SECTION checksum_marker_sequence: 3 }
      })")));
  EXPECT_TRUE(Has(ChecksumGroupKey(THREAD_ID_, proto::id::MESSAGE)));
  EXPECT_FALSE(Has(ChecksumGroupKey("thrAA000003", proto::id::MESSAGE)));
  EXPECT_TRUE(Has(ChecksumGroupKey(OTHER_THREAD_ID_, proto::id::SECTION)));
}

// The tombstone covers the thread's group of messages; the thread itself, which the same response
// brings, must be there afterwards.
TEST_F(DatabaseApplyTest, TombstonesAreAppliedBeforeThePayload) {
  Message message;
  message.set_id("thrAD000001");
  message.set_thread_id(THREAD_ID_);
  message.set_root_id(THREAD_ID_);
  message.set_sequence(1);
  message.set_part_checksum(3);
  ASSERT_TRUE(Write(message));  // A message shares the first letters of its thread's id.

  Response response = ThreadResponse();
  proto::id::GroupTombstone* tombstone = response.add_group_tombstones();
  tombstone->set_root_id(THREAD_ID_);
  tombstone->set_group_id_type(proto::id::MESSAGE);
  tombstone->set_tombstone_type(proto::id::GroupTombstone::ALL);
  ASSERT_TRUE(Apply(response));
  EXPECT_FALSE(storage().Load<Message>("thrAD000001"));
  EXPECT_TRUE(Stored(THREAD_ID_));
  EXPECT_TRUE(test::IsConsistent(database()));
}

// The flags have to arrive in two places: in the changes handed to the caller, and in the
// preferences, read after a reopen so that the value comes from the store and not from memory.
TEST_F(DatabaseApplyTest, SaveAnswerCarriesTheFeatureFlags) {
  const Response response =
      test::Parse<Response>("payloads { rollout_state { markup_mode: true } }");
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(database().ApplySavePayloadsResponse({}, response, &changes));
  EXPECT_TRUE(changes.payload().rollout_state().markup_mode());
  Reopen();
  proto::rollouts::RolloutState flags;
  database().preferences()->GetRolloutState(&flags);
  EXPECT_TRUE(flags.markup_mode());
}

}  // namespace
}  // namespace syncer::testing_database
