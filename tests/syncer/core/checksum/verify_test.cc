/*
 * Checks that a run over a store recomputes checksums from its objects and cells, compares them
 * with the records kept beside them, and logs what differs. A Replica is filled through the
 * storage's write path, which makes the checksum records too, and is then damaged by raw puts and
 * deletes that leave the other records as they were. Verify returns whether all agreed and hands
 * back the XOR of the roots. Log capture starts once the store is ready, since the tests compare
 * whole lists of lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"

namespace syncer {
namespace {

constexpr char THREAD_ID_[] = "thrAA000001";
constexpr char MESSAGE_ID_[] = "thrAD000001";
constexpr char FOLDER_ID_[] = "fldAO000001";
constexpr char ROW_ID_[] = "thrAC000009";

// A replica of its own in a temporary folder. Its store holds, by hash: the thread 1, a message
// 2, a second message 0, an antimatter section 0 and one cell 16; the folder 32.
class Replica {
 public:
  // EXPECT rather than ASSERT: a fatal assertion returns from its function, which a constructor
  // does not allow.
  Replica() {
    EXPECT_TRUE(database_.Open("thrAE000009", folder_.path(), "https://api.tuvo.invalid", false,
                               true, nullptr, nullptr));
  }

  void Write() {
    Thread thread;
    thread.set_id(THREAD_ID_);
    thread.set_sequence(1);
    thread.set_part_checksum(1);
    Message message;
    message.set_id(MESSAGE_ID_);
    message.set_thread_id(THREAD_ID_);
    message.set_root_id(THREAD_ID_);
    message.set_sequence(2);
    message.set_part_checksum(2);
    Message zero = message;
    zero.set_id("thrAD000002");
    zero.set_part_checksum(0);
    Section antimatter;
    antimatter.set_id("thrAC000001");
    antimatter.set_thread_id(THREAD_ID_);
    antimatter.set_root_id(THREAD_ID_);
    antimatter.set_sequence(3);
    // No part checksum is set, so it reads as 0 like that of the message above, but this flag
    // exempts it from the error.
    antimatter.set_is_antimatter_section(true);
    Folder folder;
    folder.set_id(FOLDER_ID_);
    folder.set_sequence(1);
    folder.set_part_checksum(32);
    CellChunk chunk;
    chunk.set_thread_id(THREAD_ID_);
    CellChunk::Row* row = chunk.add_rows();
    row->set_row_id(ROW_ID_);
    CellChunk::Cell* cell = row->add_cells();
    cell->set_col_id("thrAC000008");
    cell->mutable_cell_section()->set_id("s:thrAC000009;thrAC000008");
    cell->mutable_cell_section()->set_sequence(5);
    cell->mutable_cell_section()->set_part_checksum(16);

    const Storage::ScopedLock lock(database_.storage());
    db::WriteBatch batch;
    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(database_.storage()->WriteObjects({&thread, &message, &zero, &antimatter, &folder},
                                                  {&chunk}, &batch, &changes));
  }

  // Goes straight to the db, so no checksum is recomputed. The record replaces the stored one
  // whole: a case that changes one field has to restate the others that should still agree.
  void Put(const std::string& key, const google::protobuf::Message& record) {
    ASSERT_TRUE(database_.db()->Put({}, key, record.SerializePartialAsString()).ok());
  }
  void Delete(const std::string& key) {
    db::WriteBatch batch;
    batch.Delete(key);
    ASSERT_TRUE(database_.db()->Write({}, &batch).ok());
  }

  // True means that no difference was found; a part checksum of 0 is logged as an error and still
  // gives true.
  bool Verify(std::uint64_t* compound, const std::string& prefix = "") {
    return database_.checksum()->Verify(*database_.storage(), compound, prefix);
  }

 private:
  // Declared before the database, so destroyed after it: the store closes while its folder still
  // exists.
  const test::TempFolder folder_;
  Database database_;
};

TEST(VerifyTest, EmptyStoreAgrees) {
  Replica replica;
  const test::LogCapture log;
  // Starts at 7 so that the 0 below shows that Verify sets it even for an empty store.
  std::uint64_t compound = 7;
  EXPECT_TRUE(replica.Verify(&compound));
  EXPECT_EQ(compound, 0u);
  EXPECT_EQ(log.Lines(LogLevel::INFO),
            (std::vector<std::string>{"Read 0 total objects", "Examined 0 part checksums",
                                      "Examined 0 row checksums", "Examined 0 group checksums",
                                      "Examined 0 root checksums"}));
  EXPECT_TRUE(log.Lines(LogLevel::WARN).empty());
}

TEST(VerifyTest, WrittenStoreAgreesAndNamesZeroChecksums) {
  Replica replica;
  replica.Write();
  const test::LogCapture log;
  std::uint64_t compound = 0;
  EXPECT_TRUE(replica.Verify(&compound));
  // The thread's root is 1 ^ 2 ^ 16 = 19 and the folder's is 32, so the compound is 19 ^ 32 = 51.
  // The two parts of 0 change nothing in an XOR.
  EXPECT_EQ(compound, (1u ^ 2u ^ 16u) ^ 32u);
  EXPECT_TRUE(log.Lines(LogLevel::WARN).empty());
  // The antimatter section's zero is expected.
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"Part checksum is 0 for thrAD000002"});
  // Five objects and the cell; an object record each for the five, one bucket entry, groups of
  // thread, message, section, cells and folder, and the two roots.
  EXPECT_EQ(log.Lines(LogLevel::INFO),
            (std::vector<std::string>{"Read 6 total objects", "Examined 5 part checksums",
                                      "Examined 1 row checksums", "Examined 5 group checksums",
                                      "Examined 2 root checksums"}));
}

// An empty warning list stands for a change that Verify accepts. The lists are compared whole, so
// a row also shows that its damage sets off no second warning.
TEST(VerifyTest, EachDifferenceIsNamed) {
  const struct {
    const char* name;
    std::function<void(Replica*)> damage;
    std::vector<std::string> warnings;
  } cases[] = {
      {"empty group left behind",
       [](Replica* t) {
         // The thread has no documents, and a group whose hash is 0 counts the same as no group.
         t->Put(ChecksumGroupKey(THREAD_ID_, proto::id::DOCUMENT),
                test::Parse<ChecksumValue>("hash: 0"));
       },
       {}},
      {"group without objects",
       [](Replica* t) {
         t->Put(ChecksumGroupKey(THREAD_ID_, proto::id::DOCUMENT),
                test::Parse<ChecksumValue>("hash: 5"));
       },
       {"Missing part checksums for checksum/group/thrAA000001/1"}},
      {"object record off",
       [](Replica* t) {
         // The message's own checksum is still 2, and the group and root records still include it,
         // so the object record alone disagrees.
         t->Put(ChecksumObjectKey(MESSAGE_ID_), test::Parse<ChecksumValue>("hash: 9"));
       },
       {"Mismatched part checksum for thrAD000001: computed hash: 2 but found hash: 9 in "
        "storage"}},
      {"object record missing",
       [](Replica* t) { t->Delete(ChecksumObjectKey(MESSAGE_ID_)); },
       {"Missing part checksum for thrAD000001, computed hash: 2"}},
      {"object record of nothing",
       [](Replica* t) {
         t->Put(ChecksumObjectKey("thrAD000077"), test::Parse<ChecksumValue>("hash: 4"));
       },
       {"Extra part checksum in storage with none computed for thrAD000077 hash: 4"}},
      {"row without cells ahead of a good one",
       [](Replica* t) {
         // Restates the good entry, with the cell's checksum 16 and sequence 5, behind one for a
         // row that has no cells: the comparison has to go on past the first entry and accept the
         // second. The checksum_guest of 3 draws no warning.
         t->Put(ChecksumRowKey(THREAD_ID_, ROW_ID_),
                test::Parse<RowChecksums>("checksums { row_id: 'thrAC000007' checksum: 4 } "
                                          "checksums { row_id: 'thrAC000009' checksum: 16 "
                                          "sequence: 5 checksum_guest: 3 }"));
       },
       {"Missing row checksum for thrAC000007"}},
      {"root flag",
       [](Replica* t) {
         t->Put(ChecksumRootKey(THREAD_ID_), test::Parse<ChecksumValue>("hash: 19 is_guest: true"));
       },
       {"Mismatched root checksum for checksum/root/thrAA000001: computed hash: 19 but found "
        "hash: 19 is_guest: true in storage"}},
      {"marker without metadata",
       [](Replica* t) {
         // The hash and sequence are the right ones. The marker refers to metadata index 1, but no
         // group of the thread carries root_metadata: 1 needed, 0 found.
         t->Put(ChecksumGroupKey(THREAD_ID_, proto::id::MESSAGE),
                test::Parse<ChecksumValue>("hash: 2 sequence: 2 load_object_marker_sequence: 3 "
                                           "load_object_metadata_index: 1"));
       },
       {"Mismatched number of root ids needing and having metadata indexes: 1 needed 0 found"}},
      {"metadata of another index",
       [](Replica* t) {
         // The message group needs index 1 and the thread group below offers index 0. One is
         // needed and one found, so the counts agree and the indexes are what differs.
         t->Put(ChecksumGroupKey(THREAD_ID_, proto::id::MESSAGE),
                test::Parse<ChecksumValue>(
                    "hash: 2 sequence: 2 checksum_marker_sequence: 3 checksum_metadata_index: 1"));
         t->Put(
             ChecksumGroupKey(THREAD_ID_, proto::id::THREAD),
             test::Parse<ChecksumValue>("hash: 1 sequence: 1 root_metadata { metadata_index: 0 }"));
       },
       {"Mismatched metadatas indexes for thrAA000001"}},
  };
  for (const auto& c : cases) {
    Replica replica;
    replica.Write();
    c.damage(&replica);
    const test::LogCapture log;
    std::uint64_t compound = 0;
    EXPECT_EQ(replica.Verify(&compound), c.warnings.empty()) << c.name;
    EXPECT_EQ(log.Lines(LogLevel::WARN), c.warnings) << c.name;
  }
}

TEST(VerifyTest, PrefixLimitsTheRun) {
  Replica replica;
  replica.Write();
  // Damage outside the prefix goes unseen.
  replica.Put(ChecksumObjectKey(MESSAGE_ID_), test::Parse<ChecksumValue>("hash: 9"));
  const test::LogCapture log;
  std::uint64_t compound = 0;
  // The other ids begin with "thr", so the folder alone is covered: the compound is 32 in place of
  // 51, and no row is examined.
  EXPECT_TRUE(replica.Verify(&compound, "fld"));
  EXPECT_EQ(compound, 32u);
  EXPECT_EQ(log.Lines(LogLevel::INFO),
            (std::vector<std::string>{"Read 1 total objects", "Examined 1 part checksums",
                                      "Examined 0 row checksums", "Examined 1 group checksums",
                                      "Examined 1 root checksums"}));
}

}  // namespace
}  // namespace syncer
