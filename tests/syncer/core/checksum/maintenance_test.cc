/*
 * Checks how the checksum engine keeps its stored sums in step as threads, messages, sections and
 * rows are written. An object's part checksum is stored under its own id and XORed into a group
 * per kind and into a record per root, so a rewrite moves both by old ^ new. Update and
 * UpdateCellChunk only add to a batch; the records change once Write stores it. The tests use
 * small checksums, whose XOR can be done by hand, and compare the records as text. That text shows
 * the fields that are set, so a cleared flag disappears from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_capture.h"
#include "tests/syncer/core/checksum/checksum_fixture.h"

namespace syncer::test_checksum {
namespace {

using test::Parse;

// Builds objects under the one root THREAD_ID_, so sums from different calls meet in the same
// records.
class MaintenanceTest : public ChecksumTest {
 protected:
  // No root id is set: a thread is its own root, and its object, group and root records are keyed
  // by the same id.
  static Thread MakeThread(std::uint64_t part_checksum, std::int64_t sequence = 1) {
    Thread thread;
    thread.set_id(THREAD_ID_);
    thread.set_sequence(sequence);
    thread.set_part_checksum(part_checksum);
    return thread;
  }

  static Message MakeMessage(const char* id, std::uint64_t part_checksum,
                             std::int64_t sequence = 1) {
    Message message;
    message.set_id(id);
    message.set_root_id(THREAD_ID_);
    message.set_sequence(sequence);
    message.set_part_checksum(part_checksum);
    return message;
  }

  // Stores the batch before returning, so the next call starts from stored records. Tests of
  // several objects in one batch call Update themselves.
  void WriteAlone(const Thread& thread) {
    db::WriteBatch batch;
    checksum_->Update(&batch, THREAD_HANDLER_, thread);
    Write(&batch);
  }
  void WriteAlone(const Message& message) {
    db::WriteBatch batch;
    checksum_->Update(&batch, MESSAGE_HANDLER_, message);
    Write(&batch);
  }

  std::string Group(proto::id::Type kind) { return Text(ChecksumGroupKey(THREAD_ID_, kind)); }
  std::string Root() { return Text(ChecksumRootKey(THREAD_ID_)); }
};

TEST_F(MaintenanceTest, ObjectsAreXoredIntoTheirGroupAndRoot) {
  WriteAlone(MakeThread(9, 4));
  WriteAlone(MakeMessage(MESSAGE_1_ID_, 5, 7));
  WriteAlone(MakeMessage(MESSAGE_2_ID_, 3, 2));

  EXPECT_EQ(Text(ChecksumObjectKey(THREAD_ID_)), "hash: 9");
  EXPECT_EQ(Text(ChecksumObjectKey(MESSAGE_1_ID_)), "hash: 5");
  EXPECT_EQ(Text(ChecksumObjectKey(MESSAGE_2_ID_)), "hash: 3");
  EXPECT_EQ(Group(proto::id::THREAD), "hash: 9 sequence: 4");
  EXPECT_EQ(Group(proto::id::MESSAGE), "hash: 6 sequence: 7");  // 5 ^ 3; the higher sequence
  EXPECT_EQ(Root(), "hash: 15");                                // 9 ^ 6
  // An empty string means the marker exists without a value; a missing one would read as nullopt.
  EXPECT_EQ(Get(ChecksumFreshKey(THREAD_ID_)), "");

  // 5 -> 4 moves the group and the root by 1, and a lower sequence does not lower the group's.
  WriteAlone(MakeMessage(MESSAGE_1_ID_, 4, 3));
  EXPECT_EQ(Group(proto::id::MESSAGE), "hash: 7 sequence: 7");
  EXPECT_EQ(Root(), "hash: 14");

  // The same checksum again changes no hash, but raises the sequence and marks the root fresh.
  Delete(ChecksumFreshKey(THREAD_ID_));
  // Here old ^ new is 4 ^ 4 = 0, so the group has to be written for its sequence alone.
  WriteAlone(MakeMessage(MESSAGE_1_ID_, 4, 9));
  EXPECT_EQ(Group(proto::id::MESSAGE), "hash: 7 sequence: 9");
  EXPECT_EQ(Root(), "hash: 14");
  EXPECT_EQ(Get(ChecksumFreshKey(THREAD_ID_)), "");
}

TEST_F(MaintenanceTest, ObjectsOfOneRootInOneBatchAllCount) {
  db::WriteBatch batch;
  // Nothing is stored between these calls. An engine that read only the database would find the
  // old sums each time, and the last write of the root would win.
  checksum_->Update(&batch, THREAD_HANDLER_, MakeThread(9));
  checksum_->Update(&batch, MESSAGE_HANDLER_, MakeMessage(MESSAGE_1_ID_, 5));
  checksum_->Update(&batch, MESSAGE_HANDLER_, MakeMessage(MESSAGE_2_ID_, 3));
  Write(&batch);
  EXPECT_EQ(Group(proto::id::MESSAGE), "hash: 6 sequence: 1");
  EXPECT_EQ(Root(), "hash: 15");

  // Both rewrites of one batch find what the first left: 5 -> 4 and 3 -> 1.
  batch.Clear();
  checksum_->Update(&batch, MESSAGE_HANDLER_, MakeMessage(MESSAGE_1_ID_, 4));
  checksum_->Update(&batch, MESSAGE_HANDLER_, MakeMessage(MESSAGE_2_ID_, 1));
  Write(&batch);
  // 6 ^ 5 ^ 4 = 7, then 7 ^ 3 ^ 1 = 5. Using the stored 6 for the second change as well would give
  // 4.
  EXPECT_EQ(Group(proto::id::MESSAGE), "hash: 5 sequence: 1");
  EXPECT_EQ(Root(), "hash: 12");  // 9 ^ 4 ^ 1
}

TEST_F(MaintenanceTest, RootFlagsComeFromTheRootObjectAlone) {
  Thread thread = MakeThread(9);
  thread.set_deleted(true);
  thread.set_is_guest(true);
  WriteAlone(thread);
  EXPECT_EQ(Root(), "hash: 9 deleted: true is_guest: true");

  // A child, and a row of the thread, keep them.
  WriteAlone(MakeMessage(MESSAGE_1_ID_, 5));
  EXPECT_EQ(Root(), "hash: 12 deleted: true is_guest: true");
  db::WriteBatch batch;
  // The row's only cell gives it checksum 3, so the root goes from 12 to 12 ^ 3 = 15. The chunk
  // says nothing of the flags, so they have to come from the old root record.
  checksum_->UpdateCellChunk(&batch, Parse<CellChunk>(R"(
      thread_id: "thrAA000001"
      rows { row_id: "rowAC000001" cells { cell_section { id: "s:r;c" part_checksum: 3 sequence: 1 } } }
  )"));
  Write(&batch);
  EXPECT_EQ(Root(), "hash: 15 deleted: true is_guest: true");

  // The thread keeps checksum 9, so the hash stays at 15 and only the flags change. A false flag
  // is dropped from the record, not stored as false.
  thread.set_deleted(false);
  WriteAlone(thread);
  EXPECT_EQ(Root(), "hash: 15 is_guest: true");
  thread.set_is_guest(false);
  WriteAlone(thread);
  EXPECT_EQ(Root(), "hash: 15");
}

TEST_F(MaintenanceTest, MissingRecordsStartFromTheObjectsOwnChecksum) {
  WriteAlone(MakeMessage(MESSAGE_1_ID_, 5));
  // Without a group or root record, the group takes the change (5 ^ 12) and the root the new value.
  Delete(ChecksumGroupKey(THREAD_ID_, proto::id::MESSAGE));
  Delete(ChecksumRootKey(THREAD_ID_));
  WriteAlone(MakeMessage(MESSAGE_1_ID_, 12));
  // The object record still holds 5, which is why the two results differ: 5 ^ 12 = 9 for the
  // group, plain 12 for the root.
  EXPECT_EQ(Group(proto::id::MESSAGE), "hash: 9 sequence: 1");
  EXPECT_EQ(Root(), "hash: 12");
}

TEST_F(MaintenanceTest, InvalidatedObjectClearsItsGroupsMarkersAndStillCounts) {
  WriteAlone(MakeMessage(MESSAGE_1_ID_, 5));
  // Same hash and sequence as the write above left, so only the markers and metadata are new and
  // the sums still add up.
  PutValue(ChecksumGroupKey(THREAD_ID_, proto::id::MESSAGE), Parse<ChecksumValue>(R"(
      hash: 5 sequence: 1 load_object_marker_sequence: 20 checksum_marker_sequence: 21
      load_object_metadata_index: 1 checksum_metadata_index: 2 root_metadata { modality: 4 }
  )"));
  WriteAlone(MakeMessage(MESSAGE_2_ID_, 7));  // Any other checksum keeps them.
  EXPECT_EQ(Group(proto::id::MESSAGE),
            "hash: 2 sequence: 1 load_object_marker_sequence: 20 root_metadata { modality: 4 } "
            "checksum_marker_sequence: 21 load_object_metadata_index: 1 "
            "checksum_metadata_index: 2");

  // The invalid checksum is XORed like any other number: 2 ^ 7 takes the old value out and leaves
  // 5, and 5 ^ 666 = 671. The four marker fields go, while root_metadata stays.
  WriteAlone(MakeMessage(MESSAGE_2_ID_, Type::INVALID_CHECKSUM_));
  EXPECT_EQ(Group(proto::id::MESSAGE), "hash: 671 sequence: 1 root_metadata { modality: 4 }");
  EXPECT_EQ(Root(), "hash: 671");  // 5 ^ 666
}

TEST_F(MaintenanceTest, ObjectsBreakingAPreconditionAreLoggedAndLeftOut) {
  // Each case breaks one rule: the id must not be temporary or empty, must be of a known kind, and
  // must come with a root id and a nonzero sequence.
  const struct {
    const char* id;
    const char* root_id;
    std::int64_t sequence;
  } cases[] = {
      {"temp:D1", THREAD_ID_, 1},     {"", THREAD_ID_, 1},
      {MESSAGE_1_ID_, "", 1},         {MESSAGE_1_ID_, THREAD_ID_, 0},
      {"msgA-000001", THREAD_ID_, 1},  // an id of no kind
  };
  for (const auto& c : cases) {
    Message message = MakeMessage(c.id, 5, c.sequence);
    message.set_root_id(c.root_id);
    // Made anew for each case, so the one error counted belongs to this case.
    const test::LogCapture log;
    db::WriteBatch batch;
    checksum_->Update(&batch, MESSAGE_HANDLER_, message);
    EXPECT_TRUE(batch.empty()) << c.id;
    EXPECT_EQ(log.Errors().size(), 1u) << c.id;
  }
}

TEST_F(MaintenanceTest, ZeroChecksumIsLoggedUnlessAntimatterAndCountsAnyway) {
  // One capture spans both parts: the count still being 1 at the end shows that the section added
  // no error.
  const test::LogCapture log;
  WriteAlone(MakeMessage(MESSAGE_1_ID_, 0));
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"part_checksum for msgAD000001 is zero"});
  EXPECT_EQ(Text(ChecksumObjectKey(MESSAGE_1_ID_)), "hash: 0");

  // part_checksum is left unset and reads as 0, the same value that was logged for the message.
  Section section = Parse<Section>(R"(
      id: "secAC000001" root_id: "thrAA000001" sequence: 1 is_antimatter_section: true
  )");
  db::WriteBatch batch;
  checksum_->Update(&batch, SECTION_HANDLER_, section);
  EXPECT_EQ(log.Errors().size(), 1u);
  EXPECT_FALSE(batch.empty());
}

TEST_F(MaintenanceTest, DamagedRecordIsUsedAsFarAsItParses) {
  WriteAlone(MakeMessage(MESSAGE_1_ID_, 5));
  // The hash, then a field whose length runs past the end.
  std::string damaged = Parse<ChecksumValue>("hash: 5").SerializeAsString() + "\x32\x10";
  // Put directly, because PutValue takes a message and these bytes are not a whole one.
  ASSERT_TRUE(db_->Put({}, ChecksumRootKey(THREAD_ID_), damaged).ok());
  WriteAlone(MakeMessage(MESSAGE_1_ID_, 6));
  EXPECT_EQ(Root(), "hash: 6");
}

}  // namespace
}  // namespace syncer::test_checksum
