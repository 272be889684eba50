/*
 * Takes objects and rows out of the sums again. Tombstone XORs an object's stored checksum out of
 * its group and root and deletes the object record; TombstoneCellChunks does the same for a
 * thread's rows, some buckets at a time, and hands back the row ids and whether more remain. Both
 * only fill a batch, which the caller writes on success. After a false it must be discarded, since
 * a refused call may already have added a delete.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/syncer/core/checksum/checksum_fixture.h"

namespace syncer::test_checksum {
namespace {

class TombstonesTest : public ChecksumTest {
 protected:
  static Message MakeMessage(const char* id, std::uint64_t part_checksum) {
    Message message;
    message.set_id(id);
    message.set_root_id(THREAD_ID_);
    message.set_sequence(1);
    message.set_part_checksum(part_checksum);
    return message;
  }

  // Puts the message into the sums first, since Tombstone needs its object and group records.
  void Account(const Message& message) {
    db::WriteBatch batch;
    checksum_->Update(&batch, MESSAGE_HANDLER_, message);
    Write(&batch);
  }
};

TEST_F(TombstonesTest, ObjectLeavesItsGroupAndRoot) {
  // The 8 is not from these messages and has to be left at the end: 8 ^ 5 ^ 3 = 14, and back.
  PutValue(ChecksumRootKey(THREAD_ID_), test::Parse<ChecksumValue>("hash: 8 deleted: true"));
  Account(MakeMessage(MESSAGE_1_ID_, 5));
  Account(MakeMessage(MESSAGE_2_ID_, 3));
  ASSERT_EQ(Text(ChecksumRootKey(THREAD_ID_)), "hash: 14 deleted: true");

  // Two in one batch: the second finds what the first left.
  db::WriteBatch batch;
  // The messages passed in carry checksum 0: what is taken out is the stored value, 5 and then 3.
  EXPECT_TRUE(checksum_->Tombstone(&batch, MESSAGE_HANDLER_, MakeMessage(MESSAGE_1_ID_, 0)));
  EXPECT_TRUE(checksum_->Tombstone(&batch, MESSAGE_HANDLER_, MakeMessage(MESSAGE_2_ID_, 0)));
  Write(&batch);
  EXPECT_EQ(Get(ChecksumObjectKey(MESSAGE_1_ID_)), std::nullopt);
  // An emptied group stays as a record with hash 0 and keeps its sequence.
  EXPECT_EQ(Text(ChecksumGroupKey(THREAD_ID_, proto::id::MESSAGE)), "hash: 0 sequence: 1");
  EXPECT_EQ(Text(ChecksumRootKey(THREAD_ID_)), "hash: 8 deleted: true");
}

TEST_F(TombstonesTest, ObjectWithMissingRecordsIsRefused) {
  db::WriteBatch batch;
  EXPECT_FALSE(checksum_->Tombstone(&batch, MESSAGE_HANDLER_, MakeMessage(MESSAGE_1_ID_, 5)));
  EXPECT_TRUE(batch.empty());
  EXPECT_FALSE(checksum_->Tombstone(&batch, MESSAGE_HANDLER_, MakeMessage("temp:D1", 5)));
  EXPECT_TRUE(batch.empty());

  // With the group gone, the object record's delete is all there is, for the caller to discard.
  Account(MakeMessage(MESSAGE_1_ID_, 5));
  Delete(ChecksumGroupKey(THREAD_ID_, proto::id::MESSAGE));
  EXPECT_FALSE(checksum_->Tombstone(&batch, MESSAGE_HANDLER_, MakeMessage(MESSAGE_1_ID_, 5)));
  EXPECT_EQ(batch.count(), 1u);
}

TEST_F(TombstonesTest, RowsGoInPassesOfBoundedSize) {
  // Three buckets of 60 rows; the first row of each holds 1, 2 and 4, the others 0.
  std::uint64_t share = 1;
  // The shares 1, 2 and 4 show in the sums which buckets are gone. The keys are the prefix plus a
  // letter, so A comes first in key order.
  for (const char bucket : {'A', 'B', 'C'}) {
    RowChecksums rows;
    for (int i = 0; i < 60; ++i) {
      RowChecksum* row = rows.add_checksums();
      row->set_row_id(std::string("row") + bucket + std::to_string(i));
      row->set_checksum(i == 0 ? share : 0);
    }
    share <<= 1;
    PutValue(ChecksumRowPrefix(THREAD_ID_) + bucket, rows);
  }
  PutValue(ChecksumGroupKey(THREAD_ID_, proto::id::CELL_SECTION),
           test::Parse<ChecksumValue>("hash: 7 sequence: 7"));
  // The rows account for 7 of the 15; the other 8 must survive both passes.
  PutValue(ChecksumRootKey(THREAD_ID_), test::Parse<ChecksumValue>("hash: 15 is_guest: true"));

  std::set<std::string> row_ids;
  bool more = false;
  db::WriteBatch batch;
  // Two whole buckets, 120 rows, make up the first pass: the group becomes 7 ^ 1 ^ 2 = 4 and the
  // root 15 ^ 1 ^ 2 = 12.
  ASSERT_TRUE(checksum_->TombstoneCellChunks(&batch, THREAD_ID_, &row_ids, &more));
  Write(&batch);
  EXPECT_TRUE(more);
  EXPECT_EQ(row_ids.size(), 120u);
  EXPECT_TRUE(row_ids.contains("rowB59") && !row_ids.contains("rowC0"));
  EXPECT_EQ(Get(ChecksumRowPrefix(THREAD_ID_) + "B"), std::nullopt);
  EXPECT_EQ(Text(ChecksumGroupKey(THREAD_ID_, proto::id::CELL_SECTION)), "hash: 4 sequence: 7");
  EXPECT_EQ(Text(ChecksumRootKey(THREAD_ID_)), "hash: 12 is_guest: true");

  row_ids.clear();
  batch.Clear();
  // The first batch has been stored by now, so this pass finds only bucket C: 4 ^ 4 = 0 and 12 ^ 4
  // = 8.
  ASSERT_TRUE(checksum_->TombstoneCellChunks(&batch, THREAD_ID_, &row_ids, &more));
  Write(&batch);
  EXPECT_FALSE(more);
  EXPECT_EQ(row_ids.size(), 60u);
  EXPECT_EQ(Text(ChecksumGroupKey(THREAD_ID_, proto::id::CELL_SECTION)), "hash: 0 sequence: 7");
  EXPECT_EQ(Text(ChecksumRootKey(THREAD_ID_)), "hash: 8 is_guest: true");

  // An empty thread id is refused, and there is no further pass to ask for.
  EXPECT_FALSE(checksum_->TombstoneCellChunks(&batch, "", &row_ids, &more));
  EXPECT_FALSE(more);
}

}  // namespace
}  // namespace syncer::test_checksum
