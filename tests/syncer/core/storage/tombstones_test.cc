/*
 * Applies group tombstones, which delete a root's objects of one kind, and checks that nothing
 * belonging to a deleted object stays behind. The tests write objects, call Tombstone, then read
 * raw keys, checksum records, changes and log lines. Most run on a whole Database, so that
 * IsConsistent can compare its parts at the end. The last two use the bare storage fixture, whose
 * file layer can fail writes, to show how the deletion of rows and that of other objects differ on
 * an error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "proto/id.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_storage {
namespace {

using Tomb = proto::id::GroupTombstone;

constexpr char THREAD_ID_[] = "thrAA000001";
// Shares the first three characters, so its objects are candidates of every tombstone of the
// thread.
constexpr char OTHER_THREAD_ID_[] = "thrAA000002";

// The tombstones of type ALL below leave the sequence at 0 and still delete objects with higher
// sequences.
Tomb MakeTombstone(proto::id::Type kind, Tomb::TombstoneType type, std::int64_t sequence = 0) {
  Tomb tombstone;
  tombstone.set_root_id(THREAD_ID_);
  tombstone.set_group_id_type(kind);
  tombstone.set_tombstone_type(type);
  tombstone.set_sequence(sequence);
  return tombstone;
}

syncer::Message MakeMessage(const std::string& id, const std::string& thread_id,
                            std::int64_t sequence, std::uint64_t part_checksum) {
  // The callers give each message a checksum with a single bit of its own, so the hash of a root
  // tells exactly which messages are still counted in it.
  syncer::Message message;
  message.set_id(id);
  message.set_thread_id(thread_id);
  message.set_root_id(thread_id);
  message.set_sequence(sequence);
  message.set_part_checksum(part_checksum);
  return message;
}

Section MakeSection(const std::string& id, std::uint64_t part_checksum) {
  // All sections have sequence 4, which is what the group's checksum record still shows after they
  // are gone.
  Section section;
  section.set_id(id);
  section.set_thread_id(THREAD_ID_);
  section.set_root_id(THREAD_ID_);
  section.set_document_id("thrAB000001");
  section.set_position_path(id);
  section.set_sequence(4);
  section.set_part_checksum(part_checksum);
  return section;
}

// One spreadsheet row with one cell of its own.
CellChunk MakeRow(const std::string& row_id, std::uint64_t part_checksum,
                  std::vector<int> dirty = {}) {
  CellChunk chunk;
  chunk.set_thread_id(THREAD_ID_);
  chunk.set_document_id("thrAB000001");
  CellChunk::Row* row = chunk.add_rows();
  row->set_row_id(row_id);
  CellChunk::Cell* cell = row->add_cells();
  cell->set_col_id("thrAC900001");
  // The checksum and the dirty fields of a row sit in the section of its cell. The section id
  // joins row and column, as in "s:thrACA00000;thrAC900001".
  Section* section = cell->mutable_cell_section();
  section->set_id("s:" + row_id + ";thrAC900001");
  section->set_sequence(5);
  section->set_part_checksum(part_checksum);
  for (const int number : dirty) section->add_dirty(number);
  return chunk;
}

// 150 rows in 15 buckets of 10: more than one pass of the tombstone.
std::vector<std::string> ManyRowIds() {
  std::vector<std::string> ids;
  // The sixth character runs from A to O and names the bucket, the last one from 0 to 9. The ids
  // go from thrACA00000 to thrACO00009, each 11 bytes long.
  for (char bucket = 'A'; bucket < 'A' + 15; ++bucket) {
    for (int i = 0; i < 10; ++i)
      ids.push_back(std::string("thrAC") + bucket + "0000" + char('0' + i));
  }
  return ids;
}

// Takes the chunks by value because WriteObjects wants pointers to chunks it may change. A failed
// assertion leaves only this helper, not the test that called it.
void WriteRows(Storage& storage, std::vector<CellChunk> chunks) {
  std::vector<CellChunk*> pointers;
  for (CellChunk& chunk : chunks) pointers.push_back(&chunk);
  // WriteObjects is called with the lock held. It also commits the batch, as nothing here writes
  // it and the callers find the rows in the store.
  const Storage::ScopedLock lock(&storage);
  db::WriteBatch batch;
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(storage.WriteObjects({}, pointers, &batch, &changes));
}

// Returns what follows the prefix, not whole keys: under "dirty/" it gives plain object ids.
std::vector<std::string> KeysOf(db::DB& db, const std::string& prefix) {
  std::vector<std::string> keys;
  for (db::PrefixScan scan(db, prefix); scan.Valid(); scan.Next()) {
    keys.push_back(scan.rest().ToString());
  }
  return keys;
}

std::string RecordText(db::DB& db, const std::string& key) {
  std::string value;
  // A missing record has to differ from one that is present with no fields set, which prints as an
  // empty text.
  if (!db.Get({}, key, &value).ok()) return "absent";
  ChecksumValue record;
  record.ParsePartialFromString(value);
  return record.ShortDebugString();
}

class GroupTombstoneTest : public testing::Test {
 protected:
  // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot be used in
  // a constructor.
  GroupTombstoneTest() {
    EXPECT_TRUE(database_.Open("thrAE000009", folder_.path(), "https://api.tuvo.invalid", false,
                               true, nullptr, nullptr));
  }

  Storage& storage() { return *database_.storage(); }
  db::DB& db() { return *database_.db(); }

  void Write(const std::vector<const google::protobuf::Message*>& objects) {
    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(storage().Write(objects, &changes));
  }

  bool Stored(const std::string& id) {
    std::string value;
    return db().Get({}, ObjectKey(id), &value).ok();
  }

  // The ids that some index entry lists.
  std::set<std::string> IndexedIds() {
    // An object can be listed in several indexes; the set merges them, so an id is absent only
    // when no entry lists it.
    std::set<std::string> ids;
    for (db::PrefixScan scan(db(), "index/"); scan.Valid(); scan.Next()) {
      ids.insert(scan.value().ToString());
    }
    return ids;
  }

  // Declared before the database, so the folder is removed only after the database has been
  // destroyed.
  const test::TempFolder folder_;
  Database database_;
};

TEST_F(GroupTombstoneTest, MaxSequenceDeletesOnlyTheRootsOlderObjects) {
  // The four messages mark out the rule. With a limit of 100, sequence 99 goes, 100 and 150 stay,
  // and sequence 1 stays because it has another root although it is well below the limit.
  const syncer::Message old_message = MakeMessage("thrAD000099", THREAD_ID_, 99, 0x01);
  const syncer::Message at_sequence = MakeMessage("thrAD000100", THREAD_ID_, 100, 0x02);
  const syncer::Message newer = MakeMessage("thrAD000150", THREAD_ID_, 150, 0x04);
  const syncer::Message other_root = MakeMessage("thrAD000001", OTHER_THREAD_ID_, 1, 0x08);
  Write({&old_message, &at_sequence, &newer, &other_root});
  // Without this check, the absence asserted after the tombstone could pass for a message that was
  // never indexed.
  ASSERT_TRUE(IndexedIds().contains("thrAD000099"));

  const test::LogCapture log;
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(
      storage().Tombstone(MakeTombstone(proto::id::MESSAGE, Tomb::MAX_SEQUENCE, 100), &changes));

  EXPECT_FALSE(Stored("thrAD000099"));
  EXPECT_TRUE(Stored("thrAD000100") && Stored("thrAD000150") && Stored("thrAD000001"));
  EXPECT_FALSE(IndexedIds().contains("thrAD000099"));
  EXPECT_EQ(RecordText(db(), ChecksumObjectKey("thrAD000099")), "absent");
  // The deleted 0x01 is out of the hash, and 0x02 with 0x04 makes 6. The other root keeps its
  // 0x08.
  EXPECT_EQ(RecordText(db(), ChecksumRootKey(THREAD_ID_)), "hash: 6");
  EXPECT_EQ(RecordText(db(), ChecksumRootKey(OTHER_THREAD_ID_)), "hash: 8");
  // Only the lists learn of it: the object itself is not reported.
  EXPECT_TRUE(changes.ids().empty());
  EXPECT_EQ(changes.IndexIds("Message/" + std::string(THREAD_ID_)),
            std::set<std::string>{"thrAD000099"});
  const std::vector<std::string> lines = log.Lines(LogLevel::DATA);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("TOMBSTONE 1 (thrAD000099) in ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("ms")) << lines[0];
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(GroupTombstoneTest, AllSectionsGoWhereTheChecksumsHoldThem) {
  const Section server = MakeSection("thrAC000001", 0x01);
  const Section made_here = MakeSection("temp:C:thr0001", 0x02);  // Named by the editor, for good.
  Section edited = MakeSection("thrAC000002", 0x04);
  Section unsaved = MakeSection("temp:C:thr0002", 0x08);
  unsaved.add_dirty(Section::kContentFieldNumber);
  // The edited section goes in clean first, which gives it a checksum entry, and is written dirty
  // only afterwards. The unsaved one is dirty from the start and never gets an entry, and that
  // alone makes it survive.
  Write({&server, &made_here, &edited, &unsaved});
  edited.add_dirty(Section::kContentFieldNumber);  // Edited since the service's copy.
  Write({&edited});

  const test::LogCapture log;
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(storage().Tombstone(MakeTombstone(proto::id::SECTION, Tomb::ALL), &changes));

  EXPECT_FALSE(Stored("thrAC000001") || Stored("temp:C:thr0001") || Stored("thrAC000002"));
  EXPECT_TRUE(Stored("temp:C:thr0002"));
  // The marker of the edited section goes with the section; otherwise it would point to an object
  // that is no longer there.
  EXPECT_EQ(KeysOf(db(), "dirty/"), std::vector<std::string>{"temp:C:thr0002"});
  // The three checksums 1, 2 and 4 have been taken out again, which leaves 0, while the record and
  // its sequence stay.
  EXPECT_EQ(RecordText(db(), ChecksumGroupKey(THREAD_ID_, proto::id::SECTION)),
            "hash: 0 sequence: 4");
  const std::vector<std::string> lines = log.Lines(LogLevel::DATA);
  ASSERT_EQ(lines.size(), 1u);
  // The line gives the count and two of the ids. They are not in byte order, where "temp:" would
  // come before "thr".
  EXPECT_TRUE(lines[0].starts_with("TOMBSTONE 3 (thrAC000001...temp:C:thr0001) in ")) << lines[0];
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(GroupTombstoneTest, DocumentTakesItsThumbnailWithIt) {
  // Has to come before the write, as it is the write that leaves the download request checked
  // below.
  storage().EnableThumbnailParcels();
  Document document;
  document.set_id("thrAB000001");
  document.set_thread_id(THREAD_ID_);
  document.set_root_id(THREAD_ID_);
  document.set_sequence(3);
  document.set_updated_usec(7);
  document.set_part_checksum(0x10);
  Write({&document});
  ASSERT_EQ(KeysOf(db(), ParcelDownloadKey(Parcel_Type_THUMBNAIL, "thrAB000001", "")).size(), 1u);
  // No download runs in this test, so the thumbnail is put into the store directly.
  Parcel thumbnail;
  thumbnail.set_version("6");
  ASSERT_TRUE(
      db().Put({}, ParcelKey(Parcel_Type_THUMBNAIL, "thrAB000001"), thumbnail.SerializeAsString())
          .ok());

  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(storage().Tombstone(MakeTombstone(proto::id::DOCUMENT, Tomb::ALL), &changes));

  EXPECT_FALSE(Stored("thrAB000001"));
  EXPECT_TRUE(KeysOf(db(), "parcel/").empty());
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(GroupTombstoneTest, KindsWithoutStoredObjectsDeleteNothing) {
  // It belongs to the root that the tombstones name, so a deletion that looked at the root and not
  // at the kind would remove it.
  const syncer::Message message = MakeMessage("thrAD000001", THREAD_ID_, 1, 0x01);
  Write({&message});
  const test::LogCapture log;
  Changes changes(Changes::NETWORK);
  for (const proto::id::Type kind : {proto::id::NAVIGATION_OBJECT, proto::id::TASK,
                                     proto::id::ORBISPHERE_RECORD, proto::id::USER}) {
    // A kind with nothing to delete still counts as success, and it leaves no line in the log.
    EXPECT_TRUE(storage().Tombstone(MakeTombstone(kind, Tomb::ALL), &changes)) << kind;
  }
  EXPECT_TRUE(Stored("thrAD000001"));
  EXPECT_TRUE(log.Lines(LogLevel::DATA).empty());
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(GroupTombstoneTest, CellSectionTombstoneRemovesTheAccountedRows) {
  std::vector<CellChunk> rows;
  for (const std::string& row_id : ManyRowIds()) rows.push_back(MakeRow(row_id, 0x01));
  // Not the service's yet: no entry, so it stays.
  CellChunk local = MakeRow("thrAC000900", 0x02);
  // Replaces the id that MakeRow built. With a temporary id the cell gets no checksum entry, which
  // is what the tombstone goes by.
  local.mutable_rows(0)->mutable_cells(0)->mutable_cell_section()->set_id(
      "temp:s:thrAC000900;temp:Cthr0009");
  rows.push_back(local);
  WriteRows(storage(), rows);
  // Edited after the service's copy was accounted: it goes all the same.
  WriteRows(storage(), {MakeRow("thrACA00000", 0x01, {Section::kContentFieldNumber})});
  // The second write marks just the one row as dirty, so the emptiness of this prefix at the end
  // means something.
  ASSERT_EQ(KeysOf(db(), "dchunk/").size(), 1u);

  const test::LogCapture log;
  Changes changes(Changes::NETWORK);
  // The cells have sequence 5, below the limit of 9, but rows are deleted by ALL only. The call
  // logs an error, deletes nothing and still returns true.
  EXPECT_TRUE(
      storage().Tombstone(MakeTombstone(proto::id::CELL_SECTION, Tomb::MAX_SEQUENCE, 9), &changes));
  EXPECT_EQ(log.Errors(),
            std::vector<std::string>{"Received non-ALL GroupTombstone for cell sections"});
  // 150 rows plus the local one.
  EXPECT_EQ(KeysOf(db(), ChunkKey(THREAD_ID_)).size(), 151u);

  EXPECT_TRUE(storage().Tombstone(MakeTombstone(proto::id::CELL_SECTION, Tomb::ALL), &changes));
  EXPECT_EQ(KeysOf(db(), "chunk/"),
            std::vector<std::string>{std::string(THREAD_ID_) + "/thrAC000900"});
  EXPECT_TRUE(KeysOf(db(), "dchunk/").empty());
  EXPECT_TRUE(KeysOf(db(), "checksum/row/").empty());
  // The passes add up to a single line with the whole count, not one line for each pass.
  EXPECT_EQ(log.Lines(LogLevel::DATA),
            std::vector<std::string>{"TOMBSTONE 150 ROWS  (" + std::string(THREAD_ID_) + ")"});
  EXPECT_TRUE(test::IsConsistent(database_));
}

// A file layer that fails on demand needs the storage without its database around it.
class GroupTombstoneFailureTest : public StorageTest {};

TEST_F(GroupTombstoneFailureTest, RowPassesStopAtTheFirstFailedWrite) {
  std::vector<CellChunk> rows;
  for (const std::string& row_id : ManyRowIds()) rows.push_back(MakeRow(row_id, 0x01));
  WriteRows(storage_, rows);
  const std::vector<std::string> before = Keys("");

  env_.fail_writes = true;
  Changes changes(Changes::NETWORK);
  // Without the stop, the same buckets come back for ever.
  EXPECT_FALSE(storage_.Tombstone(MakeTombstone(proto::id::CELL_SECTION, Tomb::ALL), &changes));
  env_.fail_writes = false;

  EXPECT_TRUE(changes.leveldb_write_error());
  // A single metric proves a single attempt: a second pass would have failed and reported as well.
  ASSERT_EQ(delegate_.metrics.size(), 1u);
  EXPECT_EQ(delegate_.metrics[0].first, "leveldb_write_error");
  EXPECT_EQ(Keys(""), before);
}

TEST_F(GroupTombstoneFailureTest, ObjectWalkGoesOnPastAFailedWrite) {
  const syncer::Message first = MakeMessage("thrAD000001", THREAD_ID_, 1, 0x01);
  const syncer::Message second = MakeMessage("thrAD000002", THREAD_ID_, 1, 0x02);
  Changes written(Changes::LOCAL);
  ASSERT_TRUE(storage_.Write({&first, &second}, &written));
  const std::vector<std::string> before = Keys("");

  env_.fail_writes = true;
  Changes changes(Changes::NETWORK);
  // Both messages match. Each is deleted in a write of its own, and the walk moves to the next one
  // even after a failure, so it ends by itself.
  EXPECT_FALSE(storage_.Tombstone(MakeTombstone(proto::id::MESSAGE, Tomb::ALL), &changes));
  env_.fail_writes = false;

  // One failed write for each message, where the deletion of rows stops after its first.
  EXPECT_EQ(delegate_.metrics.size(), 2u);
  EXPECT_EQ(Keys(""), before);
}

}  // namespace
}  // namespace syncer::testing_storage
