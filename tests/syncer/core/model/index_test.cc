/*
 * Checks the sorted lists kept in the store: how sort values are encoded, and how lists are
 * written, read, deleted and renamed. UpdateIndexEntry puts its writes into a batch and reports
 * them to a change set, and an Index reads only what has reached the store, so a test must apply
 * the batch before it reads. The order of a list is the byte order of its keys, which is why the
 * encodings are checked byte by byte. The fixture holds one store, batch and change set for each
 * test.
 */
#include "syncer/core/model/index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "tests/support/files.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

std::string Hex(const std::string& bytes) {
  static constexpr char DIGITS_[] = "0123456789ABCDEF";
  std::string hex;
  // The byte must be unsigned. With a signed char, values from 80 up would be negative and the
  // shift would give an index outside the digits.
  for (const unsigned char byte : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += DIGITS_[byte >> 4];
    hex += DIGITS_[byte & 15];
  }
  return hex;
}

TEST(IndexValueTest, NumbersBecomeEightBytesInListOrder) {
  const auto encoded = [](bool descending, std::uint64_t value) {
    // The string starts with other content to show that encoding replaces it and does not append.
    std::string bytes = "to be replaced";
    EncodeIndexValue(&bytes, descending, value);
    return Hex(bytes);
  };
  EXPECT_EQ(encoded(false, 1), "00 00 00 00 00 00 00 01");
  // Descending order is the complement of each byte. A larger number then has smaller bytes and
  // comes first in the store: 2 would end in FD, before the FE of 1.
  EXPECT_EQ(encoded(true, 1), "FF FF FF FF FF FF FF FE");
  EXPECT_EQ(encoded(false, 0x0102030405060708), "01 02 03 04 05 06 07 08");

  // From top to bottom the bytes rise while the values fall, so the largest comes first. 1.0 has
  // the bits 3F F0 and then zeros; setting the sign bit gives BF F0, and the complement is 40 0F
  // FF and so on. Both zeros share one encoding, so they tie in a list.
  const struct {
    double value;
    const char* bytes;
  } doubles[] = {
      {2.0, "3F FF FF FF FF FF FF FF"},  {1.0, "40 0F FF FF FF FF FF FF"},
      {0.5, "40 1F FF FF FF FF FF FF"},  {0.0, "7F FF FF FF FF FF FF FF"},
      {-0.0, "7F FF FF FF FF FF FF FF"}, {-1.0, "BF EF FF FF FF FF FF FF"},
  };
  for (const auto& d : doubles) {
    std::string bytes;
    EncodeIndexDouble(&bytes, d.value);
    EXPECT_EQ(Hex(bytes), d.bytes) << d.value;
  }
}

TEST(IndexValueTest, DecodingUndoesEncodingAndReadsOtherLengthsAsZero) {
  for (const bool descending : {false, true}) {
    std::string bytes;
    EncodeIndexValue(&bytes, descending, 0xfedcba9876543210);
    EXPECT_EQ(DecodeIndexValue(bytes, descending), 0xfedcba9876543210);
    // Neither seven nor nine bytes can be an encoded value. The result is 0 in both directions, so
    // the length is tested before any complement is taken.
    EXPECT_EQ(DecodeIndexValue(std::string(7, '\xff'), descending), 0u);
    EXPECT_EQ(DecodeIndexValue(std::string(9, '\0'), descending), 0u);
  }
}

std::unique_ptr<db::DB> OpenStore(const std::string& path) {
  db::Options options;
  options.set_create_if_missing(true);
  std::unique_ptr<db::DB> db;
  // A failure is only recorded here, and the caller still gets whatever pointer Open left.
  EXPECT_TRUE(db::Open(options, path, &db).ok());
  return db;
}

class IndexTest : public testing::Test {
 protected:
  void Apply() {
    ASSERT_TRUE(db_->Write({}, &batch_).ok());
    // The batch is used again by the next step. Without this, a second Apply would repeat the
    // earlier writes and could bring back entries deleted since.
    batch_.Clear();
  }

  // Puts the entries, each under a descending number.
  void PutAll(const std::string& index_id,
              const std::vector<std::pair<const char*, std::uint64_t>>& entries) {
    for (const auto& [id, value] : entries) {
      // The last two arguments say that the entry is put and not removed, and that larger numbers
      // come first.
      UpdateIndexEntry(&batch_, &changes_, index_id, id, value, false, true);
    }
    Apply();
  }

  std::vector<std::string> Read(const std::string& index_id) {
    // Index::Read appends to its output, so each call needs a new vector.
    std::vector<std::string> ids;
    index_.Read(index_id, &ids);
    return ids;
  }

  const test::TempFolder folder_;
  // Members are built in this order and destroyed in reverse. The folder must exist before the
  // store opens in it, and it goes only after the store is closed. The index holds a plain pointer
  // to the store and so comes after it.
  const std::unique_ptr<db::DB> db_ = OpenStore(folder_.path());
  const Index index_{db_.get()};
  db::WriteBatch batch_;
  Changes changes_{Changes::LOCAL};
};

TEST_F(IndexTest, RewritingAnEntryKeepsOneAndANewValueMovesIt) {
  PutAll("Thread/all", {{"t5", 5}, {"t6", 6}, {"t7", 7}});

  // The stored copy's entry goes, the new copy's comes, in one batch.
  UpdateIndexEntry(&batch_, &changes_, "Thread/all", "t6", std::uint64_t{6}, true, true);
  // Must follow the removal of the same key. A batch is applied in order and the last operation on
  // a key wins, so the other way round the entry would be lost.
  UpdateIndexEntry(&batch_, &changes_, "Thread/all", "t6", std::uint64_t{6}, false, true);
  UpdateIndexEntry(&batch_, &changes_, "Thread/all", "t5", std::uint64_t{5}, true, true);
  // The value is part of the key, so a new value makes a new entry. Without the removal of the old
  // one under 5, t5 would be listed twice. With 8 it moves ahead of t7.
  UpdateIndexEntry(&batch_, &changes_, "Thread/all", "t5", std::uint64_t{8}, false, true);
  Apply();
  EXPECT_THAT(Read("Thread/all"), ElementsAre("t5", "t7", "t6"));

  // Every write is reported as a change of the whole list.
  EXPECT_THAT(changes_.IndexIds("Thread/all"), ElementsAre("t5", "t6", "t7"));
  ChangesData data;
  changes_.Serialize(&data);
  ASSERT_EQ(data.indexes_size(), 1);
  // Entries written through UpdateIndexEntry here are not reported as in place, even t6, whose
  // value did not change.
  EXPECT_FALSE(data.indexes(0).in_place());
}

TEST_F(IndexTest, DoublesListTheLargestFirstAndTiesGoByObjectId) {
  const std::pair<const char*, double> entries[] = {
      {"d", -1.0}, {"c", 0.0}, {"a", 2.0}, {"b", -0.0}, {"e", 1.0},
  };
  for (const auto& [id, value] : entries) {
    // No direction is passed for a double, because its encoding already puts the largest first.
    // The last argument says that the entry is not a removal.
    UpdateIndexEntry(&batch_, &changes_, "User/affinity", id, value, false);
  }
  Apply();
  // b and c hold -0.0 and 0.0, which have the same bytes, so their ids decide and b comes first.
  EXPECT_THAT(Read("User/affinity"), ElementsAre("a", "e", "b", "c", "d"));
}

TEST_F(IndexTest, SortValuesComeBackExactlyWhateverTheyHold) {
  // The length is given because the constructor from a plain literal would stop at the zero byte
  // and make an empty string.
  const std::string zero_ff("\0\xff", 2);
  const std::pair<std::string, std::string> entries[] = {
      {"x#1", "a#b/c"},
      {"y", ""},
      {"z", "b#"},
      {"w", zero_ff},
  };
  // Ids and values hold '#' and '/' themselves, and both must come back uncut.
  for (const auto& [id, sort_value] : entries) {
    UpdateIndexEntry(&batch_, &changes_, "Folder/name", id, sort_value, false);
  }
  Apply();

  std::vector<std::pair<std::string, std::string>> read = {{"kept", ""}};
  index_.ReadWithSortValues("Folder/name", &read);
  // The order is not that of the values alone: w, whose value begins with a zero byte, comes
  // before y, whose value is empty. The pair that was already in the vector stays in front.
  EXPECT_THAT(read, ElementsAre(Pair("kept", ""), Pair("w", zero_ff), Pair("y", ""),
                                Pair("x#1", "a#b/c"), Pair("z", "b#")));
}

TEST_F(IndexTest, ListsAreTheirOwnPrefixes) {
  PutAll("Thread/all", {{"t1", 1}});
  PutAll("Thread/allx", {{"t2", 2}});
  PutAll("Thread/all/x", {{"t3", 3}});  // Breaks the kinds' rule, to show what a scan sees.
  PutAll("ThreadMember/t1", {{"m1", 1}});

  // An id that continues after a slash falls into the scan, so t3 is read as part of Thread/all.
  // Thread/allx has no slash at that point and stays out.
  EXPECT_THAT(Read("Thread/all"), ElementsAre("t3", "t1"));
  EXPECT_THAT(Read("Thread/none"), IsEmpty());
  EXPECT_TRUE(index_.HasEntries("Thread/allx"));
  // The start of a list's name is not enough to match it.
  EXPECT_FALSE(index_.HasEntries("Thread/al"));

  std::vector<std::string> appended = {"kept"};
  index_.Read("Thread/allx", &appended);
  EXPECT_THAT(appended, ElementsAre("kept", "t2"));

  // Ending in a slash, the prefix covers the lists of one kind and spares ThreadMember, which
  // merely begins with the same letters.
  index_.DeleteEntries(&batch_, "Thread/");
  Apply();
  EXPECT_FALSE(index_.HasEntries("Thread/all"));
  EXPECT_FALSE(index_.HasEntries("Thread/allx"));
  EXPECT_THAT(Read("ThreadMember/t1"), ElementsAre("m1"));

  index_.DeleteAll(&batch_);
  Apply();
  EXPECT_FALSE(index_.HasEntries("ThreadMember/t1"));
}

TEST_F(IndexTest, ReadLastReadsTheEndOfAListOnly) {
  // Message/ab sorts between this list and Message/b, so reading the end of Message/a must not run
  // into its neighbour.
  PutAll("Message/a", {{"m1", 9}, {"m2", 8}, {"m3", 7}, {"m4", 6}});
  PutAll("Message/ab", {{"n1", 1}});
  PutAll("Message/b", {{"o1", 1}, {"o2", 0}});
  // Keys past the index family, so that the list before them is not the last of the store.
  ASSERT_TRUE(db_->Put({}, "object/A/x", "").ok());

  // The last entries come in list order and not reversed. A count above the length gives the whole
  // list, while a count of 0 or an unknown list gives nothing.
  const struct {
    const char* index_id;
    std::size_t count;
    std::vector<std::string> ids;
  } cases[] = {
      {"Message/a", 2, {"m3", "m4"}}, {"Message/a", 10, {"m1", "m2", "m3", "m4"}},
      {"Message/a", 0, {}},           {"Message/b", 1, {"o2"}},
      {"Message/c", 3, {}},           {"Message/ab", 5, {"n1"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids = {"kept"};
    index_.ReadLast(c.index_id, c.count, &ids);
    // ReadLast appends, so the element that was there before still stands first and is taken off
    // before comparing.
    ids.erase(ids.begin());
    EXPECT_EQ(ids, c.ids) << c.index_id << " " << c.count;
  }
}

TEST_F(IndexTest, ReadLastFindsAListAtTheEndOfTheStore) {
  // No key follows this list in the store, so a backward read has no later key to start from and
  // must begin at the last one.
  PutAll("Thread/all", {{"t1", 2}, {"t2", 1}});
  std::vector<std::string> ids;
  index_.ReadLast("Thread/all", 1, &ids);
  EXPECT_THAT(ids, ElementsAre("t2"));
}

TEST_F(IndexTest, RelationListsFollowTheServersId) {
  // The entries must be in the store before the rename, which finds them through the index.
  PutAll("Message/temp:A1", {{"m1", 3}, {"m2", 2}, {"m3", 1}});
  // The name only begins like the renamed one. It shows that the rename stops at the full id.
  PutAll("Message/temp:A10", {{"x", 1}});

  UpdateRelationIndexIds(index_, &batch_, "temp:A1", "abcAA000001", {"Message", "ThreadMember"},
                         &changes_);
  Apply();

  // The order survives the move, so the entries keep their sort values under the new name.
  EXPECT_THAT(Read("Message/abcAA000001"), ElementsAre("m1", "m2", "m3"));
  EXPECT_FALSE(index_.HasEntries("Message/temp:A1"));
  EXPECT_THAT(Read("Message/temp:A10"), ElementsAre("x"));

  // The editor learns both new names, also of the list that had no entries.
  ChangesData data;
  changes_.Serialize(&data);
  // ThreadMember had nothing to move, yet its new name is reported, since the editor may be
  // showing the empty list.
  ASSERT_EQ(data.index_temp_ids_size(), 2);
  EXPECT_EQ(data.index_temp_ids(0).temp_id(), "Message/temp:A1");
  EXPECT_EQ(data.index_temp_ids(0).real_id(), "Message/abcAA000001");
  EXPECT_EQ(data.index_temp_ids(1).temp_id(), "ThreadMember/temp:A1");
  EXPECT_EQ(data.index_temp_ids(1).real_id(), "ThreadMember/abcAA000001");
}

}  // namespace
}  // namespace syncer
