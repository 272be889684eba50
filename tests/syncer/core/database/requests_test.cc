/*
 * Fills sync requests from a local store and compares their fields with what the test put there. A
 * test sets preferences or writes threads, messages and a chunk of cells through the fixture, then
 * has the Database prepare or claim a request and reads the result. Checkpoints come from
 * preferences, while secret paths and checksums come from the stored objects, so these have to be
 * written before the call that looks them up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/database/database_fixture.h"

namespace syncer::testing_database {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr char THREAD_ID_[] = "thrAA000001";
constexpr char OTHER_THREAD_ID_[] = "thrAA000002";
constexpr char MESSAGE_ID_[] = "msgAD000001";
constexpr char ROW_ID_[] = "rowAC000001";

// A null `secret_path` leaves the field unset, which gives a thread that has no path to send.
// Apart from the path, threads made here differ only in their id.
Thread MakeThread(const std::string& id, const char* secret_path) {
  Thread thread;
  thread.set_id(id);
  thread.set_sequence(1);
  thread.set_part_checksum(0x10);
  if (secret_path) thread.set_secret_path(secret_path);
  return thread;
}

// The thread doubles as the root, so a request that works by root finds the message under the
// thread's id. The part checksum 0x20 comes back as the decimal 32 where the challenge test prints
// its answers.
Message MakeMessage(const std::string& id, const std::string& thread_id) {
  Message message;
  message.set_id(id);
  message.set_thread_id(thread_id);
  message.set_root_id(thread_id);
  message.set_sequence(2);
  message.set_part_checksum(0x20);
  return message;
}

// Column colAC000001 gives "s:rowAC000001;colAC000001". The cells of the chunk and the ids that
// challenge them are both built here, so that they match to the letter.
std::string CellId(const std::string& column) { return "s:" + std::string(ROW_ID_) + ";" + column; }

class DatabaseRequestsTest : public DatabaseTest {};

// Makes the same four calls without checkpoints and then with them. A checkpoint that is not
// stored must leave its field unset, and only the has_ checks can tell that from a 0 that was
// sent.
TEST_F(DatabaseRequestsTest, StoredCheckpointsFillTheRequests) {
  proto::api::PartialRequest partial;
  proto::api::UpdateRequest update;
  proto::api::BacklogRequest backlog;
  proto::api::RestoreVersionRequest restore;
  database().PreparePartialRequest(&partial);
  database().PrepareUpdateRequest(&update);
  database().PrepareBacklogRequest(&backlog);
  // No message with this id is stored, and the request names it all the same.
  database().PrepareRestoreVersionRequest(&restore, MESSAGE_ID_);
  EXPECT_TRUE(partial.use_recipe3());
  EXPECT_FALSE(partial.has_min_updated_usec());
  // The built-in thread lists are always named.
  EXPECT_EQ(partial.fragment_collection_data_size(), 3);
  EXPECT_FALSE(update.has_checkpoint_usec() || update.has_checkpoint_version());
  EXPECT_TRUE(backlog.use_element_index());
  EXPECT_FALSE(backlog.has_backlog_updated_usec());
  EXPECT_FALSE(restore.has_min_updated_usec());
  EXPECT_EQ(restore.message_id(), MESSAGE_ID_);
  EXPECT_TRUE(restore.revert_to_previous());

  // One preference feeds two requests: the partial one and the restore one both send 42 below.
  SetPreference("min_updated_usec", "42");
  SetPreference("update_checkpoint_version", "4294967297");  // 2^32 + 1.
  SetPreference("backlog_updated_usec", "-7");
  // Cleared so that no field left by the first round of calls can satisfy the checks of the
  // second.
  partial.Clear();
  update.Clear();
  backlog.Clear();
  restore.Clear();
  database().PreparePartialRequest(&partial);
  database().PrepareUpdateRequest(&update);
  database().PrepareBacklogRequest(&backlog);
  database().PrepareRestoreVersionRequest(&restore, MESSAGE_ID_);
  EXPECT_EQ(partial.min_updated_usec(), 42);
  EXPECT_EQ(restore.min_updated_usec(), 42);
  // The version is stored and the time is not: each is sent or left out on its own.
  EXPECT_FALSE(update.has_checkpoint_usec());
  // Only the low 32 bits of the stored number are sent: 4294967297 - 4294967296 = 1.
  EXPECT_EQ(update.checkpoint_version(), 1);
  EXPECT_EQ(backlog.backlog_updated_usec(), -7);

  SetPreference("update_checkpoint_usec", "soon");  // Not a number: sent as 0.
  update.Clear();
  database().PrepareUpdateRequest(&update);
  // A preference that is there sets the field even if its text gives no number, unlike one that is
  // missing.
  EXPECT_TRUE(update.has_checkpoint_usec());
  EXPECT_EQ(update.checkpoint_usec(), 0);
}

TEST_F(DatabaseRequestsTest, RequestsAboutAThreadCarryItsSecretPath) {
  const Thread thread = MakeThread(THREAD_ID_, "s3cret");
  const Message message = MakeMessage(MESSAGE_ID_, THREAD_ID_);
  ASSERT_TRUE(Write({&thread, &message}));

  proto::api::RestoreVersionRequest restore;
  // Only the message's id is passed in, so the path has to be reached through the stored message
  // and the thread it names.
  database().PrepareRestoreVersionRequest(&restore, MESSAGE_ID_);
  EXPECT_EQ(restore.secret_path(), "s3cret");

  proto::api::ChecksumRequest checksum;
  database().PrepareObjectChecksumRequest(&checksum, THREAD_ID_);
  EXPECT_TRUE(checksum.interactive_request());
  EXPECT_EQ(checksum.secret_path(), "s3cret");
  // A request about one object asks about a single root, here the thread itself.
  ASSERT_EQ(checksum.root_data_size(), 1);
  EXPECT_EQ(checksum.root_data(0).root_id(), THREAD_ID_);
}

TEST_F(DatabaseRequestsTest, ClaimNamesTheSecretPathOfEveryThreadItTouches) {
  proto::api::SavePayloadsRequest request;
  Changes changes(Changes::LOCAL);
  // With nothing edited there is nothing to claim: the call returns false and leaves the request
  // without a sequence id.
  EXPECT_FALSE(database().ClaimSavePayloads(&request, &changes));
  EXPECT_FALSE(request.has_client_sequence_id() || request.has_compress_request());

  const Thread with_path = MakeThread(THREAD_ID_, "s3cret");
  const Thread without_path = MakeThread(OTHER_THREAD_ID_, nullptr);
  Message edited = MakeMessage(MESSAGE_ID_, THREAD_ID_);
  // The dirty field is what makes the message one to send. The threads carry none and are written
  // only for their paths.
  edited.add_dirty(Message::kTextFieldNumber);
  Message other = MakeMessage("msgAD000002", OTHER_THREAD_ID_);
  other.add_dirty(Message::kTextFieldNumber);
  ASSERT_TRUE(Write({&with_path, &without_path, &edited, &other}));

  ASSERT_TRUE(database().ClaimSavePayloads(&request, &changes));
  EXPECT_TRUE(request.compress_request());
  EXPECT_FALSE(request.client_sequence_id().empty());
  EXPECT_GT(request.client_sequence(), 0);
  EXPECT_EQ(request.payloads().messages_size(), 2);
  // The claim touches two threads, but the one without a path gets no entry at all, rather than an
  // entry with an empty path.
  ASSERT_EQ(request.secret_paths_size(), 1);
  EXPECT_EQ(request.secret_paths(0).thread_id(), THREAD_ID_);
  EXPECT_EQ(request.secret_paths(0).secret_path(), "s3cret");
  EXPECT_TRUE(test::IsConsistent(database()));
}

TEST_F(DatabaseRequestsTest, CompoundChecksumChangesWithTheStoredRoots) {
  EXPECT_FALSE(database().CompoundRecipe3ChecksumChanged());  // Nothing either side.
  SetPreference("compound_recipe3_checksum", "0");
  EXPECT_FALSE(database().CompoundRecipe3ChecksumChanged());

  const Thread thread = MakeThread(THREAD_ID_, nullptr);
  ASSERT_TRUE(Write(thread));
  const std::uint64_t compound = database().ComputeCompoundChecksum();
  // The preference still holds 0 here, so a compound of 0 would count as unchanged and the next
  // check could not pass.
  ASSERT_NE(compound, 0u);
  EXPECT_TRUE(database().CompoundRecipe3ChecksumChanged());
  // The preference holds the compound as decimal text; once it equals what the store gives,
  // nothing counts as changed.
  SetPreference("compound_recipe3_checksum", std::to_string(compound));
  EXPECT_FALSE(database().CompoundRecipe3ChecksumChanged());
  SetPreference("compound_recipe3_checksum", "");
  EXPECT_TRUE(database().CompoundRecipe3ChecksumChanged());
}

// Three roots are asked about and only the middle one has a state that matches it, so its
// neighbours show that neither challenges nor user actions spill over to another root.
TEST_F(DatabaseRequestsTest, ChallengedObjectsAndCellsAreAnsweredForTheirRootAlone) {
  const Thread thread = MakeThread(THREAD_ID_, nullptr);
  const Message message = MakeMessage(MESSAGE_ID_, THREAD_ID_);
  ASSERT_TRUE(Write({&thread, &message}));
  CellChunk chunk;
  chunk.set_thread_id(THREAD_ID_);
  chunk.set_document_id("docAB000001");
  CellChunk::Row* row = chunk.add_rows();
  row->set_row_id(ROW_ID_);
  // Deliberately not in the order of their ids, so that answers in the chunk's order can be told
  // from sorted ones.
  for (const char* column : {"colAC000002", "colAC000001", "colAC000003"}) {
    CellChunk::Cell* cell = row->add_cells();
    cell->set_col_id(column);
    Section* section = cell->mutable_cell_section();
    section->set_id(CellId(column));
    section->set_thread_id(THREAD_ID_);
    section->set_sequence(1);
    // The last digit of the column id becomes the checksum: colAC000002 gives 2, so each answer
    // shows which cell it was read from.
    section->set_part_checksum(column[10] - '0');
  }
  ASSERT_TRUE(WriteChunk(chunk));

  const proto::api::SyncerResponse response = test::Parse<proto::api::SyncerResponse>(R"(
      root_ids_to_sync: "thrAA000002" root_ids_to_sync: "thrAA000001"
      root_ids_to_sync: "thrAA000003")");
  std::vector<proto::api::LoadObjectState> states(2);
  states[0].set_id("thrAA000009");  // Not asked about: ignored.
  states[0].add_challenge_ids(MESSAGE_ID_);
  states[1].set_id(THREAD_ID_);
  states[1].set_user_action_id("action");
  states[1].set_user_action_sequence(4);
  // Again in an order of its own, and with msgAD000009, which is not stored and so gets no answer.
  // The third cell is stored but not challenged, and is not answered either.
  for (const std::string& id : {CellId("colAC000001"), std::string("msgAD000009"),
                                std::string(MESSAGE_ID_), CellId("colAC000002")}) {
    states[1].add_challenge_ids(id);
  }

  proto::api::ChecksumRequest request;
  database().PrepareChecksumRequest(&request, response, states);
  // Each root of the response gets an entry, in the response's order, although only thrAA000001 is
  // stored. That puts it at index 1.
  ASSERT_EQ(request.root_data_size(), 3);
  const proto::api::RootData& root = request.root_data(1);
  ASSERT_EQ(root.root_id(), THREAD_ID_);
  std::vector<std::string> answered;
  for (const proto::api::ElementData& element : root.element_data()) {
    answered.push_back(element.id() + "=" + std::to_string(element.part_checksum()));
  }
  // The object first, then the cells in the chunk's order.
  EXPECT_THAT(answered, ElementsAre(std::string(MESSAGE_ID_) + "=32", CellId("colAC000002") + "=2",
                                    CellId("colAC000001") + "=1"));
  EXPECT_EQ(root.user_action_id(), "action");
  // The request carries the number after the one in the state, 4 + 1, under the same action id.
  EXPECT_EQ(root.user_action_sequence(), 5);
  EXPECT_THAT(request.root_data(0).element_data(), IsEmpty());
  EXPECT_FALSE(request.root_data(2).has_user_action_sequence());
  EXPECT_TRUE(test::IsConsistent(database()));
}

}  // namespace
}  // namespace syncer::testing_database
