/*
 * Checks how storage rebuilds the checksum records of one root from the objects and rows it holds.
 * The first test writes objects through storage, then overwrites or deletes their derived records
 * directly, asks for a rebuild and compares the records as text. The second test spoils two
 * records so that they no longer parse, and expects them to be left out of the result and
 * reported. The summed part checksums are distinct powers of two, so a wrong total shows which
 * object was missed or wrongly added.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "proto/id.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/text_proto.h"

namespace syncer {
namespace {

constexpr char THREAD_ID_[] = "thrAA000001";
// Two rows of one bucket: their ids share the first eight bytes.
constexpr char ROW_1_ID_[] = "thrAC100001";
constexpr char ROW_2_ID_[] = "thrAC100002";

// Builds a chunk of one row with two cells, one under a settled column and one under a temporary
// one. The second carries 0x1000, so counting it by mistake would add 4096 per row to a cell sum
// that is expected to be 48.
CellChunk MakeRow(const std::string& row_id, std::uint64_t part_checksum) {
  CellChunk chunk;
  chunk.set_thread_id(THREAD_ID_);
  chunk.set_document_id("thrAB000001");
  CellChunk::Row* row = chunk.add_rows();
  row->set_row_id(row_id);
  for (const std::string col_id : {"thrAC900001", "temp:Cthr0009"}) {
    // The cell under a temporary column is not the service's yet, and does not count.
    const bool named = !col_id.starts_with("temp:");
    CellChunk::Cell* cell = row->add_cells();
    cell->set_col_id(col_id);
    Section* section = cell->mutable_cell_section();
    section->set_id((named ? "s:" : "temp:s:") + row_id + ";" + col_id);
    section->set_sequence(5);
    section->set_part_checksum(named ? part_checksum : 0x1000);
  }
  return chunk;
}

// The thread at the root, and a message of it.
Thread MakeThread() {
  Thread thread;
  thread.set_id(THREAD_ID_);
  thread.set_sequence(1);
  thread.set_part_checksum(0x01);
  return thread;
}

Message MakeMessage() {
  Message message;
  message.set_id("thrAD000001");
  message.set_thread_id(THREAD_ID_);
  message.set_root_id(THREAD_ID_);
  message.set_sequence(2);
  message.set_part_checksum(0x02);
  return message;
}

class ChecksumRebuildTest : public testing::Test {
 protected:
  ChecksumRebuildTest() {
    EXPECT_TRUE(database_.Open("thrAE000009", folder_.path(), "https://api.tuvo.invalid", false,
                               true, nullptr, nullptr));
  }

  db::DB& db() { return *database_.db(); }

  // Writes straight to the database, past storage, so no checksum is brought up to date. This is
  // how the tests make records disagree with the objects.
  void Put(const std::string& key, const google::protobuf::Message& record) {
    ASSERT_TRUE(db().Put({}, key, record.SerializePartialAsString()).ok());
  }

  // Gives the record as text, or "absent" when the key cannot be read. Unset fields are not
  // printed, so a match with "hash: 2" also proves that no sequence or guest flag is stored.
  template <typename Record = ChecksumValue>
  std::string Text(const std::string& key) {
    std::string value;
    if (!db().Get({}, key, &value).ok()) return "absent";
    Record record;
    record.ParsePartialFromString(value);
    return record.ShortDebugString();
  }

  // Must stay declared before the database: the path has to exist when the constructor opens it,
  // and members are destroyed in reverse, so the database goes before its folder.
  const test::TempFolder folder_;
  Database database_;
};

TEST_F(ChecksumRebuildTest, RecordsAreRewrittenFromTheRootsObjectsAndRows) {
  const Thread thread = MakeThread();
  const Message message = MakeMessage();
  Message other_root = message;  // Shares the prefix, not the root.
  other_root.set_id("thrAD000002");
  other_root.set_thread_id("thrAA000002");
  other_root.set_root_id("thrAA000002");
  // If this message leaked into the first root, that total would read 319 instead of 63.
  other_root.set_part_checksum(0x100);
  Section section;
  section.set_id("thrAC000001");
  section.set_thread_id(THREAD_ID_);
  section.set_root_id(THREAD_ID_);
  section.set_sequence(3);
  section.set_part_checksum(0x04);
  // The copy keeps the thread and the root, so a section with a temporary id still counts: the
  // SECTION group becomes 4 + 8 = 12.
  Section made_here = section;
  made_here.set_id("temp:C:thr0001");
  made_here.set_part_checksum(0x08);
  CellChunk row_1 = MakeRow(ROW_1_ID_, 0x10);
  Changes written(Changes::LOCAL);
  {
    const Storage::ScopedLock lock(database_.storage());
    db::WriteBatch batch;
    ASSERT_TRUE(database_.storage()->WriteObjects(
        {&thread, &message, &other_root, &section, &made_here}, {&row_1}, &batch, &written));
  }
  // The second row was never accounted, and the records have drifted from the objects.
  CellChunk row_2 = MakeRow(ROW_2_ID_, 0x20);
  Put(ChunkKey(THREAD_ID_, ROW_2_ID_), row_2);
  Put(ChecksumObjectKey("thrAD000001"), test::Parse<ChecksumValue>("hash: 99"));
  // Stored through the first row's key and read back below through the second's, since both name
  // one bucket. The checksum 17 is wrong on purpose, as the cell holds 16, while checksum_guest
  // and sequence must survive.
  Put(ChecksumRowKey(THREAD_ID_, ROW_1_ID_),
      test::Parse<RowChecksums>(
          "checksums { row_id: 'thrAC100001' checksum: 17 checksum_guest: 3 sequence: 5 }"));
  // Of these fields just the sequence is expected back. The hash is summed anew, and the marker
  // and metadata fields are gone after a request that sets clear_marker_sequences.
  Put(ChecksumGroupKey(THREAD_ID_, proto::id::SECTION),
      test::Parse<ChecksumValue>("hash: 77 sequence: 3 checksum_marker_sequence: 8 "
                                 "checksum_metadata_index: 0 root_metadata { metadata_index: 0 }"));
  // No document is written under this root, so the group must come back as an explicit zero with
  // its sequence kept.
  Put(ChecksumGroupKey(THREAD_ID_, proto::id::DOCUMENT),
      test::Parse<ChecksumValue>("hash: 9 sequence: 6"));
  Put(ChecksumRootKey(THREAD_ID_), test::Parse<ChecksumValue>("hash: 55 is_guest: true"));
  db::WriteBatch unmark;
  // With the record removed here, finding it at the end proves that the rebuild wrote it.
  unmark.Delete(ChecksumFreshKey(THREAD_ID_));
  ASSERT_TRUE(db().Write({}, &unmark).ok());

  proto::id::RebuildChecksumsForRoot request;
  request.set_root_id(THREAD_ID_);
  for (const proto::id::Type kind : {proto::id::THREAD, proto::id::MESSAGE, proto::id::SECTION,
                                     proto::id::DOCUMENT, proto::id::NAVIGATION_OBJECT}) {
    request.add_group_id_types(kind);
  }
  request.set_cell_sections(true);
  request.set_clear_marker_sequences(true);
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(database_.storage()->RebuildChecksumsForRoot(request, &changes));

  EXPECT_EQ(Text(ChecksumObjectKey("thrAD000001")), "hash: 2");
  EXPECT_EQ(Text(ChecksumObjectKey("temp:C:thr0001")), "hash: 8");
  // Both rows of the bucket: the stored one keeps its sequence, the new one has none.
  EXPECT_EQ(Text<RowChecksums>(ChecksumRowKey(THREAD_ID_, ROW_2_ID_)),
            "checksums { row_id: \"thrAC100001\" checksum: 16 checksum_guest: 3 sequence: 5 } "
            "checksums { row_id: \"thrAC100002\" checksum: 32 }");
  EXPECT_EQ(Text(ChecksumGroupKey(THREAD_ID_, proto::id::SECTION)), "hash: 12 sequence: 3");
  EXPECT_EQ(Text(ChecksumGroupKey(THREAD_ID_, proto::id::DOCUMENT)), "hash: 0 sequence: 6");
  EXPECT_EQ(Text(ChecksumGroupKey(THREAD_ID_, proto::id::CELL_SECTION)), "hash: 48 sequence: 5");
  // A group with neither objects nor an earlier record gets no record, unlike DOCUMENT above,
  // which had a stale one.
  EXPECT_EQ(Text(ChecksumGroupKey(THREAD_ID_, proto::id::NAVIGATION_OBJECT)), "absent");
  // 1 + 2 + 12 + 48 = 63: the thread, the message, the two sections and the cells of both rows.
  // The guest flag is carried over from the stale record.
  EXPECT_EQ(Text(ChecksumRootKey(THREAD_ID_)), "hash: 63 is_guest: true");
  EXPECT_EQ(Text(ChecksumRootKey("thrAA000002")), "hash: 256");
  std::string fresh;
  EXPECT_TRUE(db().Get({}, ChecksumFreshKey(THREAD_ID_), &fresh).ok());
  EXPECT_TRUE(test::IsConsistent(database_));
}

// A record that does not parse is damage: what parsed of it is neither summed nor carried over,
// and the host is told.
TEST_F(ChecksumRebuildTest, RecordsThatDoNotParseAreNotSummed) {
  const Thread thread = MakeThread();
  const Message message = MakeMessage();
  Changes written(Changes::LOCAL);
  {
    const Storage::ScopedLock lock(database_.storage());
    db::WriteBatch batch;
    ASSERT_TRUE(database_.storage()->WriteObjects({&thread, &message}, {}, &batch, &written));
  }
  ASSERT_FALSE(database_.TakeDamageReport());
  const auto damage = [&](const std::string& key) {
    std::string value;
    ASSERT_TRUE(db().Get({}, key, &value).ok());
    // In the wire format a 0xff byte says that more bytes of the number follow, so the parse fails
    // at the end of the value, after the good fields before it have been read.
    ASSERT_TRUE(db().Put({}, key, value + "\xff\xff\xff").ok());
  };
  damage(ObjectKey(message.id()));
  // 3 is the right sum for undamaged objects, and the guest flag would be kept from a readable
  // record. The "hash: 1" below therefore shows that both the message and this old record were
  // ignored.
  Put(ChecksumRootKey(THREAD_ID_), test::Parse<ChecksumValue>("hash: 3 is_guest: true"));
  damage(ChecksumRootKey(THREAD_ID_));

  proto::id::RebuildChecksumsForRoot request;
  request.set_root_id(THREAD_ID_);
  request.add_group_id_types(proto::id::THREAD);
  request.add_group_id_types(proto::id::MESSAGE);
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(database_.storage()->RebuildChecksumsForRoot(request, &changes));
  EXPECT_EQ(Text(ChecksumRootKey(THREAD_ID_)), "hash: 1");
  EXPECT_TRUE(database_.TakeDamageReport());
}

}  // namespace
}  // namespace syncer
