/*
 * Pins down the keys of the checksum records and the way rows are summed. The cells of a row are
 * XORed into one row checksum, which is stored in a bucket record shared by rows with like ids;
 * the change then goes on into the CELL_SECTION group and the root. Keys name stored data, so a
 * change of layout would leave existing records unfound. Cells with temporary ids are passed over,
 * and a chunk with nothing valid to count leaves the batch empty.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "syncer/core/checksum/records.h"
#include "tests/support/log_capture.h"
#include "tests/syncer/core/checksum/checksum_fixture.h"

namespace syncer::test_checksum {
namespace {

using test::Parse;

// In a bucket key, the value of the id's seventh byte is rounded down to a multiple of 16 and
// written in base 62: z is 51, which rounds to 48, and 48 is w. The ranges therefore start at A,
// Q, g and w; P and Q, and v and w, sit on either side of a bound. A seventh byte that is missing
// or not base 62 falls into A, and an id shorter than eight bytes is used whole.
TEST(ChecksumKeysTest, KeysAreTheStoredLayout) {
  const struct {
    std::string key, expected;
  } cases[] = {
      {ChecksumObjectKey("AbCdEfGhIjK"), "checksum/object/AbCdEfGhIjK"},
      {ChecksumGroupKey("AbCdEfGhIjK", proto::id::THREAD), "checksum/group/AbCdEfGhIjK/0"},
      {ChecksumGroupKey("AbCdEfGhIjK", proto::id::MESSAGE), "checksum/group/AbCdEfGhIjK/3"},
      {ChecksumGroupKey("AbCdEfGhIjK", proto::id::CELL_SECTION), "checksum/group/AbCdEfGhIjK/79"},
      {ChecksumGroupKey("AbCdEfGhIjK", -12), "checksum/group/AbCdEfGhIjK/-12"},
      {ChecksumRootPrefix(), "checksum/root/"},
      {ChecksumRootKey("AbCdEfGhIjK"), "checksum/root/AbCdEfGhIjK"},
      {ChecksumRowPrefix("T"), "checksum/row/T/"},
      {ChecksumFreshKey("R"), "checksum/fresh/R"},
      {ChecksumSafeKey("R"), "checksum/safe/R"},
      {ChecksumOpenedKey("R"), "checksum/opened/R"},
      // The bucket: 8 bytes, the range of the seventh byte's base-62 value, "AA".
      {ChecksumRowKey("T", "AbCdEfGhIjK"), "checksum/row/T/AbCdEfGhAAA"},  // G is 6
      {ChecksumRowKey("T", "AbCdEfzhIjK"), "checksum/row/T/AbCdEfzhwAA"},  // z is 51
      {ChecksumRowKey("T", "AbCdEfPhIjK"), "checksum/row/T/AbCdEfPhAAA"},  // P is 15
      {ChecksumRowKey("T", "AbCdEfQhIjK"), "checksum/row/T/AbCdEfQhQAA"},  // Q is 16
      {ChecksumRowKey("T", "AbCdEfgh"), "checksum/row/T/AbCdEfghgAA"},     // g is 32
      {ChecksumRowKey("T", "AbCdEfvh"), "checksum/row/T/AbCdEfvhgAA"},     // v is 47
      {ChecksumRowKey("T", "AbCdEfwh"), "checksum/row/T/AbCdEfwhwAA"},     // w is 48
      {ChecksumRowKey("T", "AbCdEf9"), "checksum/row/T/AbCdEf9wAA"},       // 9 is 61
      {ChecksumRowKey("T", "AbCdEf-hIjK"), "checksum/row/T/AbCdEf-hAAA"},  // not base 62
      {ChecksumRowKey("T", "AbCdEf"), "checksum/row/T/AbCdEfAAA"},         // no seventh byte
      {ChecksumRowKey("T", ""), "checksum/row/T/AAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.key, c.expected);
}

// Text without a leading number counts as 0, which is THREAD, while a number that is no kind gives
// nullopt. Callers have to test for nullopt, since a group record may be stored under any number.
TEST(ChecksumKeysTest, GroupKindIsTheLeadingNumberAsAtoiReadsIt) {
  const struct {
    const char* suffix;
    std::optional<proto::id::Type> kind;
  } cases[] = {
      {"3", proto::id::MESSAGE},
      {"79", proto::id::CELL_SECTION},
      {" +3x", proto::id::MESSAGE},  // blanks, one sign, digits up to the first other byte
      {"", proto::id::THREAD},       // no digits read as 0
      {"x3", proto::id::THREAD},
      {"--3", proto::id::THREAD},  // a second sign ends the number before it starts
      {"+-3", proto::id::THREAD},
      {"-3", std::nullopt},  // no kind
      {"85", std::nullopt},
      {"99999999999", std::nullopt},
  };
  // The last case is larger than 32 bits can hold and still gives no kind.
  for (const auto& c : cases) EXPECT_EQ(checksum::GroupKind(c.suffix), c.kind) << c.suffix;
}

class RowsTest : public ChecksumTest {
 protected:
  // A chunk of the thread, with one cell per checksum given.
  static CellChunk Chunk(const std::string& row_id,
                         std::initializer_list<std::pair<const char*, std::uint64_t>> cells,
                         std::int64_t sequence = 1) {
    CellChunk chunk;
    chunk.set_thread_id(THREAD_ID_);
    CellChunk::Row* row = chunk.add_rows();
    row->set_row_id(row_id);
    for (const auto& [id, part_checksum] : cells) {
      Section* section = row->add_cells()->mutable_cell_section();
      section->set_id(id);
      section->set_part_checksum(part_checksum);
      // Counts upward from the given sequence, temporary cells included, so the last cell has the
      // highest.
      section->set_sequence(sequence++);
    }
    return chunk;
  }

  void WriteAlone(const CellChunk& chunk) {
    db::WriteBatch batch;
    checksum_->UpdateCellChunk(&batch, chunk);
    Write(&batch);
  }

  // Takes a row id but returns the whole bucket, which may list other rows as well.
  std::string Bucket(const std::string& row_id) {
    return Text<RowChecksums>(ChecksumRowKey(THREAD_ID_, row_id));
  }
  std::string Group() { return Text(ChecksumGroupKey(THREAD_ID_, proto::id::CELL_SECTION)); }
  std::string Root() { return Text(ChecksumRootKey(THREAD_ID_)); }
};

TEST_F(RowsTest, RowIsXoredIntoItsBucketTheCellGroupAndTheRoot) {
  // The temporary cell is not the service's yet.
  WriteAlone(Chunk("rowAC000001", {{"s:r;a", 12}, {"temp:s:r;temp:D12", 1}, {"s:r;b", 10}}, 4));
  // 12 ^ 10 = 6, without the temporary cell's 1. The cells have sequences 4, 5 and 6, and the row
  // takes the highest.
  EXPECT_EQ(Bucket("rowAC000001"), "checksums { row_id: \"rowAC000001\" checksum: 6 sequence: 6 }");
  EXPECT_EQ(Group(), "hash: 6 sequence: 6");
  EXPECT_EQ(Root(), "hash: 6");
  // Writing a row does not mark the root fresh, unlike writing an object.
  EXPECT_EQ(Get(ChecksumFreshKey(THREAD_ID_)), std::nullopt);

  // The same cells again change no hash; the entry keeps what the engine does not write.
  PutValue(ChecksumRowKey(THREAD_ID_, "rowAC000001"), Parse<RowChecksums>(R"(
      checksums { row_id: "rowAC000001" checksum: 6 checksum_guest: 8 sequence: 6 }
  )"));
  // The cells now have sequences 9 and 10, so the row and the group rise to 10 although old ^ new
  // is 0.
  WriteAlone(Chunk("rowAC000001", {{"s:r;a", 12}, {"s:r;b", 10}}, 9));
  EXPECT_EQ(Bucket("rowAC000001"),
            "checksums { row_id: \"rowAC000001\" checksum: 6 checksum_guest: 8 sequence: 10 }");
  EXPECT_EQ(Group(), "hash: 6 sequence: 10");
  EXPECT_EQ(Root(), "hash: 6");
}

TEST_F(RowsTest, RowsSharingEightBytesShareABucketAlsoInOneBatch) {
  db::WriteBatch batch;
  // Both ids begin with rowAC000 and so share one bucket record. The second call must add to the
  // bucket still waiting in the batch, or its write would replace the first row.
  checksum_->UpdateCellChunk(&batch, Chunk("rowAC000001", {{"s:a;c", 3}}));
  checksum_->UpdateCellChunk(&batch, Chunk("rowAC000002", {{"s:b;c", 5}}));
  // The first eight bytes are rowAC010 here.
  checksum_->UpdateCellChunk(&batch, Chunk("rowAC010001", {{"s:c;c", 9}}));  // another bucket
  Write(&batch);
  EXPECT_EQ(Bucket("rowAC000001"),
            "checksums { row_id: \"rowAC000001\" checksum: 3 sequence: 1 } "
            "checksums { row_id: \"rowAC000002\" checksum: 5 sequence: 1 }");
  EXPECT_EQ(Bucket("rowAC010001"), "checksums { row_id: \"rowAC010001\" checksum: 9 sequence: 1 }");
  EXPECT_EQ(Group(), "hash: 15 sequence: 1");  // 3 ^ 5 ^ 9
  EXPECT_EQ(Root(), "hash: 15");

  // A changed row moves everything by old ^ new: 5 -> 4.
  WriteAlone(Chunk("rowAC000002", {{"s:b;c", 4}}));
  // 15 ^ 5 ^ 4 = 14, for the group and the root alike.
  EXPECT_EQ(Group(), "hash: 14 sequence: 1");
  EXPECT_EQ(Root(), "hash: 14");
}

TEST_F(RowsTest, ChunksThatCountForNothingAreLeftOut) {
  // A chunk with only temporary cells or no rows is passed over in silence. A row that breaks a
  // rule is logged once: cells that cancel out (5 ^ 5 = 0), a sequence of 0, or an empty row id.
  // An object with checksum 0 is still counted; such a row is not.
  const struct {
    CellChunk chunk;
    std::size_t errors;
  } cases[] = {
      {Chunk("rowAC000001", {{"temp:s:r;temp:D12", 5}}), 0},
      {Chunk("rowAC000001", {{"s:r;a", 5}, {"s:r;b", 5}}), 1},  // checksum 0
      {Chunk("rowAC000001", {{"s:r;a", 5}}, 0), 1},
      {Chunk("", {{"s:r;a", 5}}), 1},
      {Parse<CellChunk>(R"(thread_id: "thrAA000001")"), 0},
  };
  for (const auto& c : cases) {
    // Declared inside the loop so that errors do not add up over the cases.
    const test::LogCapture log;
    db::WriteBatch batch;
    checksum_->UpdateCellChunk(&batch, c.chunk);
    EXPECT_TRUE(batch.empty()) << c.chunk.ShortDebugString();
    EXPECT_EQ(log.Errors().size(), c.errors) << c.chunk.ShortDebugString();
  }
}

}  // namespace
}  // namespace syncer::test_checksum
