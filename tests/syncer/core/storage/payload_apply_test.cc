/*
 * Applies payloads as they come from the service and checks what they leave in the store. The
 * tests first store local objects, then apply a payload in which some objects are newer, older,
 * edited here or malformed, and compare the stored copies with the ids recorded as changed. Most
 * end with a consistency check over the whole database, so that indexes and checksums are covered
 * along with the records. Cells take a path of their own, since they are merged into one chunk for
 * their row; fragments, parcels and failed writes follow after that.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer {
namespace {

constexpr char THREAD_ID[] = "abcAA000001";
constexpr char DOCUMENT_ID[] = "abcAB000001";
constexpr char SPREADSHEET_ID[] = "abcAC000100";
constexpr char COLUMN_ID[] = "abcAC000200";

// Works on a whole Database and not just on a storage, because the consistency check, the
// checksums and the local indexes need the parts that the database ties together.
class PayloadApplyTest : public testing::Test {
 protected:
  PayloadApplyTest() {
    // EXPECT is used because the fatal ASSERT macros return from the function, which does not
    // compile in a constructor.
    EXPECT_TRUE(database_.Open("abcAI000001", folder_.path(), "https://api.tuvo.invalid", false,
                               true, nullptr, nullptr));
    database_.SetNetworkDelegate(&delegate_);
  }

  Storage& storage() { return *database_.storage(); }

  bool Apply(const Payload& payload) { return storage().ApplyPayload(payload, &changes_); }
  bool Apply(const std::string& text) { return Apply(test::Parse<Payload>(text)); }

  // Uses changes of its own, marked as local, so that the ids in changes_ come from applied
  // payloads alone.
  void Store(const std::vector<const google::protobuf::Message*>& objects) {
    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(storage().Write(objects, &changes));
  }
  // WriteObjects commits the batch itself, so no separate write follows, but it leaves the locking
  // to its caller. The chunk is taken by value because a pointer to it is handed over.
  void StoreChunk(CellChunk chunk) {
    Changes changes(Changes::LOCAL);
    db::WriteBatch batch;
    Storage::ScopedLock lock(&storage());
    ASSERT_TRUE(storage().WriteObjects({}, {&chunk}, &batch, &changes));
  }

  template <typename T>
  std::optional<T> Stored(const std::string& id) {
    return storage().Load<T>(id);
  }
  // A failed read gives the same empty result as a missing key.
  std::optional<std::string> Raw(const std::string& key) {
    std::string value;
    if (!database_.db()->Get({}, key, &value).ok()) return std::nullopt;
    return value;
  }
  // Walks through the whole store, so it notices a record written under any key, also one that a
  // test would not think to look for.
  std::size_t KeyCount() {
    std::size_t count = 0;
    const auto iterator = database_.db()->NewIterator({});
    for (iterator->SeekToFirst(); iterator->Valid(); iterator->Next()) ++count;
    return count;
  }

  // Members are destroyed in reverse order: the database goes before the delegate it points to and
  // before the folder that holds its files. Moving the database up would break this.
  const test::TempFolder folder_;
  testing_storage::RecordingNetworkDelegate delegate_;
  Database database_;
  // Shared by the applies of one test, so its ids add up over several calls.
  Changes changes_{Changes::NETWORK};
};

Thread MakeThread(const std::string& id, std::int64_t sequence, std::uint64_t modality,
                  std::int64_t overlay, const std::string& title) {
  Thread thread;
  thread.set_id(id);
  thread.set_sequence(sequence);
  thread.set_modality(modality);
  thread.set_overlay_sequence(overlay);
  thread.set_title(title);
  // Derived from the sequence, so copies at different sequences differ in their checksum: sequence
  // 5 gives 0x105 and sequence 9 gives 0x109.
  thread.set_part_checksum(0x100 + sequence);
  return thread;
}

// These parts of a payload are accepted without leaving a record or a changed id. The count is
// taken before the apply because opening the database may already have stored some keys.
TEST_F(PayloadApplyTest, PayloadWithoutStoredDataWritesNothing) {
  const std::size_t keys = KeyCount();
  EXPECT_TRUE(Apply(R"pb(
    sessions { user_id: "abcAI000002" session_id: "s1" }
    presence_updates { user_id: "abcAI000002" }
    rollout_state {}
    min_updated_usec: 5
    folder_workgroups { id: "abcAZ000001" }
  )pb"));
  EXPECT_EQ(KeyCount(), keys);
  EXPECT_TRUE(changes_.ids().empty());
}

// The sequence decides first. At equal sequences a different modality wins, and only when that is
// equal too does the overlay count. So 5/2/0 replaces the stored 5/1/3, while 4/1/9 does not,
// despite its high overlay. An overlay of -1 is simply older than 3.
TEST_F(PayloadApplyTest, ReceivedObjectReplacesACleanCopyOnlyWhenNewer) {
  // Stored: sequence 5, modality 1, overlay sequence 3.
  const struct {
    std::int64_t sequence;
    std::uint64_t modality;
    std::int64_t overlay;
    bool written;
  } cases[] = {
      {5, 1, 3, false},                     // The same.
      {5, 1, 2, false},                     // An older overlay.
      {5, 1, 4, true},                      // A newer overlay.
      {5, 1, -1, false}, {5, 2, 0, true},   // Another modality, whatever the overlay.
      {6, 1, 0, true},   {4, 1, 9, false},  // Older, whatever the overlay.
      {-1, 1, 9, false},
  };
  std::vector<Thread> stored;
  Payload payload;
  // The index is added as one digit, which keeps the ids at eleven characters for up to ten cases.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = "abcAA00010" + std::to_string(i);
    stored.push_back(MakeThread(id, 5, 1, 3, "stored"));
    *payload.add_threads() =
        MakeThread(id, cases[i].sequence, cases[i].modality, cases[i].overlay, "received");
  }
  // The pointers are taken only now that the vector has stopped growing, since a push_back could
  // move its elements. The list is written out by hand, so a new case needs its entry here too.
  Store({&stored[0], &stored[1], &stored[2], &stored[3], &stored[4], &stored[5], &stored[6],
         &stored[7]});

  EXPECT_TRUE(Apply(payload));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::optional<Thread> thread = Stored<Thread>(stored[i].id());
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->title(), cases[i].written ? "received" : "stored") << "case " << i;
    // A skipped object must not be reported as changed, so the recorded ids have to follow the
    // same rule as the titles.
    EXPECT_EQ(changes_.ids().contains(stored[i].id()), cases[i].written) << "case " << i;
  }
  EXPECT_TRUE(test::IsConsistent(database_));
}

// The received copies win on sequence, modality and overlay, so nothing but the edits can hold
// them back. An edit that is already claimed protects its object just as an unsaved one does.
TEST_F(PayloadApplyTest, StoredCopyWithLocalEditsIsNeverOverwritten) {
  Thread dirty = MakeThread("abcAA000201", 5, 1, 0, "edited");
  dirty.add_dirty(Thread::kTitleFieldNumber);
  Thread pending = MakeThread("abcAA000202", 5, 1, 0, "claimed");
  pending.add_pending(Thread::kTitleFieldNumber);
  Store({&dirty, &pending});

  Payload payload;
  *payload.add_threads() = MakeThread(dirty.id(), 9, 2, 9, "received");
  *payload.add_threads() = MakeThread(pending.id(), 9, 2, 9, "received");
  EXPECT_TRUE(Apply(payload));

  EXPECT_EQ(Stored<Thread>(dirty.id())->title(), "edited");
  EXPECT_EQ(Stored<Thread>(pending.id())->title(), "claimed");
  EXPECT_TRUE(Raw(DirtyKey(dirty.id())));
  // The claimed edit has its marker under the same kind of key as the unsaved one.
  EXPECT_TRUE(Raw(DirtyKey(pending.id())));
  EXPECT_TRUE(changes_.ids().empty());
  EXPECT_TRUE(test::IsConsistent(database_));
}

// Both received threads equal their stored copies and are therefore skipped. The flag on the first
// must still take effect, so it has to be handled apart from the write.
TEST_F(PayloadApplyTest, SkippedThreadStillMarksItsRootChecksummedWhenAsked) {
  const Thread marked = MakeThread("abcAA000301", 5, 1, 0, "stored");
  const Thread unmarked = MakeThread("abcAA000302", 5, 1, 0, "stored");
  Store({&marked, &unmarked});

  Payload payload;
  *payload.add_threads() = marked;
  payload.mutable_threads(0)->set_force_root_id_has_checksummed(true);
  *payload.add_threads() = unmarked;
  EXPECT_TRUE(Apply(payload));

  EXPECT_TRUE(database_.checksum()->IsRootIdChecksummed(marked.id()));
  EXPECT_FALSE(database_.checksum()->IsRootIdChecksummed(unmarked.id()));
  EXPECT_TRUE(test::IsConsistent(database_));
}

// A received message names the local copy it replaces by its temporary id. While that copy has a
// claimed edit, the received one is skipped; when it is clean, the received one is stored beside
// it under its own id.
TEST_F(PayloadApplyTest, ObjectMadeHereWaitsForItsSaveReplyWhileItHasEdits) {
  const Thread thread = MakeThread(THREAD_ID, 1, 0, 0, "thread");
  Message claimed;
  claimed.set_id("temp:D:claimed");
  claimed.set_thread_id(THREAD_ID);
  claimed.set_text("local");
  claimed.add_pending(Message::kTextFieldNumber);
  Message clean = claimed;
  clean.set_id("temp:D:clean");
  // Copied from the claimed message, so the claim has to be removed to make this one clean.
  clean.clear_pending();
  Thread other_kind = MakeThread("temp:A:other", 0, 0, 0, "local");
  // This thread has an unsaved edit, but a message that names it by temporary id is not held up,
  // since the two are of different kinds.
  other_kind.add_dirty(Thread::kTitleFieldNumber);
  Store({&thread, &claimed, &clean, &other_kind});

  const auto received = [](const std::string& id, const std::string& temp_id) {
    Message message;
    message.set_id(id);
    message.set_temp_id(temp_id);
    message.set_thread_id(THREAD_ID);
    message.set_sequence(2);
    message.set_text("received");
    return message;
  };
  Payload payload;
  *payload.add_messages() = received("abcAD000001", "temp:D:claimed");
  *payload.add_messages() = received("abcAD000002", "temp:D:clean");
  *payload.add_messages() = received("abcAD000003", "temp:A:other");  // Names a thread.
  EXPECT_TRUE(Apply(payload));

  EXPECT_FALSE(Stored<Message>("abcAD000001"));
  EXPECT_EQ(Stored<Message>("abcAD000002")->text(), "received");
  EXPECT_EQ(Stored<Message>("abcAD000003")->text(), "received");
  // The local copies are the save reply's to settle.
  EXPECT_EQ(Stored<Message>("temp:D:claimed")->text(), "local");
  EXPECT_EQ(Stored<Message>("temp:D:clean")->text(), "local");
  // The apply writes no record that links the temporary id to the real one.
  EXPECT_FALSE(Raw(TempIdKey("temp:D:clean")));
  EXPECT_TRUE(test::IsConsistent(database_));
}

// One payload mixes an id of another kind, an id of no kind and a section with the id of a cell
// with one good thread. The apply returns true, and the good thread comes last, so it is reached
// only if the earlier ones do not end the loop.
TEST_F(PayloadApplyTest, ObjectWhoseIdDoesNotFitIsSkippedAndTheRestApplied) {
  const test::LogCapture log;
  EXPECT_TRUE(Apply(R"pb(
    threads { id: "abcAD000009" title: "a message's id" }
    threads { id: "bad" title: "no kind" }
    sections { id: "s:abcAC000001;abcAC000002" }
    threads { id: "abcAA000009" title: "fine" }
  )pb"));
  EXPECT_FALSE(Raw(ObjectKey("abcAD000009")));
  EXPECT_EQ(Stored<Thread>("abcAA000009")->title(), "fine");
  // The set is compared as a whole, so a skipped object that was still reported as changed would
  // fail here.
  EXPECT_EQ(changes_.ids(), std::set<std::string>{"abcAA000009"});
  EXPECT_GE(log.Errors().size(), 2u);
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(PayloadApplyTest, KindsRebuildTheirListsOnceTheObjectsAreStored) {
  // Each contact is a root of its own; the list must hold all of them in the end.
  EXPECT_TRUE(Apply(R"pb(
    contacts { id: "abcAJ000002" sequence: 1 part_checksum: 2 }
    contacts { id: "abcAJ000001" sequence: 1 part_checksum: 1 }
    contacts { id: "abcAJ000003" sequence: 1 part_checksum: 3 site_invite_candidate: false }
  )pb"));
  LocalIndexes::Ids ids;
  ASSERT_TRUE(database_.local_indexes()->GetIndex("Contact/siteInvite", &ids));
  // The third contact is left out because it is marked as no candidate. The other two do not set
  // the field and count as candidates.
  EXPECT_EQ(ids, (LocalIndexes::Ids{"abcAJ000001", "abcAJ000002"}));
  EXPECT_TRUE(test::IsConsistent(database_));
}

// Cells: a spreadsheet whose rows and one column are stored.
class PayloadCellsTest : public PayloadApplyTest {
 protected:
  // Only a single digit gives an id of the usual length, so n stays between 0 and 9.
  static std::string RowId(int n) { return "abcAC00030" + std::to_string(n); }

  PayloadCellsTest() {
    const Thread thread = MakeThread(THREAD_ID, 1, 0, 0, "sheet");
    Document document;
    document.set_id(DOCUMENT_ID);
    document.set_thread_id(THREAD_ID);
    std::vector<Section> sections;
    // Seven rows but just one column are stored. Cells in another row or column serve the tests as
    // cells without a stored parent.
    for (const std::string& id : {std::string(SPREADSHEET_ID), std::string(COLUMN_ID), RowId(1),
                                  RowId(2), RowId(3), RowId(4), RowId(5), RowId(6), RowId(7)}) {
      // The reference is good only until the next emplace_back, which may move the sections.
      Section& section = sections.emplace_back();
      section.set_id(id);
      section.set_thread_id(THREAD_ID);
      section.set_document_id(DOCUMENT_ID);
    }
    std::vector<const google::protobuf::Message*> objects{&thread, &document};
    // A second loop, because pointers taken while the vector was still growing could be left
    // dangling.
    for (const Section& section : sections) objects.push_back(&section);
    Store(objects);
  }

  // The row comes first and the column second, in the id as well as in the parents; a later test
  // takes the row from the first parent. The marker goes into the checksum and shows which copy of
  // a cell ended up in the chunk.
  static Section Cell(const std::string& row, const std::string& column, std::int64_t sequence,
                      std::uint64_t modality, std::uint64_t marker) {
    Section cell;
    cell.set_id("s:" + row + ";" + column);
    cell.set_thread_id(THREAD_ID);
    cell.set_document_id(DOCUMENT_ID);
    cell.mutable_parents()->add_ids(row);
    cell.mutable_parents()->add_ids(column);
    cell.set_sequence(sequence);
    cell.set_modality(modality);
    cell.set_part_checksum(marker);
    return cell;
  }

  // Puts the cells into a single entry, so they share one document, thread and spreadsheet, though
  // they may lie in different rows.
  static Payload CellPayload(const std::vector<Section>& cells) {
    Payload payload;
    Payload::DocumentCellSections* entry = payload.add_document_cell_sections();
    entry->set_document_id(DOCUMENT_ID);
    entry->set_thread_id(THREAD_ID);
    entry->set_spreadsheet_id(SPREADSHEET_ID);
    for (const Section& cell : cells) *entry->add_cell_sections() = cell;
    return payload;
  }

  // Reads the record from the database directly and not through the storage, so the tests see the
  // chunk as it is stored.
  std::optional<CellChunk> Chunk(const std::string& row) {
    const std::optional<std::string> value = Raw(ChunkKey(THREAD_ID, row));
    if (!value) return std::nullopt;
    CellChunk chunk;
    chunk.ParseFromString(*value);
    return chunk;
  }
};

// Four cells are sent and one is kept. The others lack a stored column, a second parent or a
// stored row; they are dropped without failing the apply, which still creates the chunk for row 1.
TEST_F(PayloadCellsTest, CellsOfStoredRowAndColumnMakeTheRowsChunk) {
  Section one_parent = Cell(RowId(1), "abcAC000201", 1, 0, 0x1);
  // Takes off the column and leaves the row as the only parent.
  one_parent.mutable_parents()->mutable_ids()->RemoveLast();
  EXPECT_TRUE(Apply(CellPayload({
      Cell(RowId(1), COLUMN_ID, 1, 0, 0x11),
      Cell(RowId(1), "abcAC000299", 1, 0, 0x12),               // The column is not stored.
      one_parent, Cell("abcAC000399", COLUMN_ID, 1, 0, 0x13),  // Nor is the row.
  })));

  const std::optional<CellChunk> chunk = Chunk(RowId(1));
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->document_id(), DOCUMENT_ID);
  EXPECT_EQ(chunk->container_id(), SPREADSHEET_ID);
  ASSERT_EQ(chunk->rows_size(), 1);
  ASSERT_EQ(chunk->rows(0).cells_size(), 1);
  EXPECT_EQ(chunk->rows(0).cells(0).col_id(), COLUMN_ID);
  EXPECT_EQ(chunk->rows(0).cells(0).cell_section().part_checksum(), 0x11u);
  // A cell whose row is unknown must not create a chunk for that row either.
  EXPECT_FALSE(Chunk("abcAC000399"));
  EXPECT_TRUE(test::IsConsistent(database_));
}

// The sequence decides first, then a different modality: 2/5 replaces the stored 2/1, but 1/5 does
// not, because its sequence is older. A dirty or pending cell stays even against 9/9.
TEST_F(PayloadCellsTest, ReceivedCellReplacesAStoredOneOnlyWhenNewerAndUnedited) {
  // Each case on a row of its own, stored at sequence 2 and modality 1.
  const struct {
    std::int64_t sequence;
    std::uint64_t modality;
    const char* edits;  // "dirty", "pending" or none.
    bool replaced;
  } cases[] = {
      {2, 1, "", false}, {2, 5, "", true},  // Another modality: cells have no overlay test.
      {1, 5, "", false}, {3, 1, "", true}, {9, 9, "dirty", false}, {9, 9, "pending", false},
  };
  std::vector<Section> stored;
  std::vector<Section> received;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Rows count from 1, so the six cases use rows 1 to 6 of the seven that the fixture stores.
    // More than seven cases would need more rows there. The stored cell is marked 0x20 and the
    // received one 0x30.
    Section cell = Cell(RowId(i + 1), COLUMN_ID, 2, 1, 0x20);
    if (std::string(cases[i].edits) == "dirty") cell.add_dirty(Section::kContentFieldNumber);
    if (std::string(cases[i].edits) == "pending") cell.add_pending(Section::kContentFieldNumber);
    stored.push_back(cell);
    received.push_back(Cell(RowId(i + 1), COLUMN_ID, cases[i].sequence, cases[i].modality, 0x30));
  }
  for (const Section& cell : stored) {
    CellChunk chunk;
    ASSERT_TRUE(
        InitializeChunk(DOCUMENT_ID, THREAD_ID, SPREADSHEET_ID, cell.parents().ids(0), &chunk));
    // InitializeChunk has already made the chunk's one row, so the cell is added to row 0.
    CellChunk::Cell* stored_cell = chunk.mutable_rows(0)->add_cells();
    stored_cell->set_col_id(COLUMN_ID);
    *stored_cell->mutable_cell_section() = cell;
    StoreChunk(chunk);
  }

  EXPECT_TRUE(Apply(CellPayload(received)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::optional<CellChunk> chunk = Chunk(RowId(i + 1));
    ASSERT_TRUE(chunk);
    // A replaced cell takes the place of the old one. A second cell for the same column would make
    // the size 2.
    ASSERT_EQ(chunk->rows(0).cells_size(), 1) << "case " << i;
    EXPECT_EQ(chunk->rows(0).cells(0).cell_section().part_checksum(),
              cases[i].replaced ? 0x30u : 0x20u)
        << "case " << i;
  }
  EXPECT_TRUE(test::IsConsistent(database_));
}

// The record under row 1's key describes row 2. The cell for row 1 is given up, so the stored
// bytes do not change, and the mismatch is logged once.
TEST_F(PayloadCellsTest, ChunkOfAnotherRowIsLeftAsItIs) {
  CellChunk chunk;
  ASSERT_TRUE(InitializeChunk(DOCUMENT_ID, THREAD_ID, SPREADSHEET_ID, RowId(2), &chunk));
  const std::string value = chunk.SerializeAsString();
  // Put straight into the database to get a mismatch between the key and the content.
  ASSERT_TRUE(database_.db()->Put({}, ChunkKey(THREAD_ID, RowId(1)), value).ok());

  const test::LogCapture log;
  EXPECT_TRUE(Apply(
      CellPayload({Cell(RowId(1), COLUMN_ID, 1, 0, 0x11), Cell(RowId(3), COLUMN_ID, 1, 0, 0x12)})));
  EXPECT_EQ(Raw(ChunkKey(THREAD_ID, RowId(1))), value);
  EXPECT_TRUE(Chunk(RowId(3)));  // The other rows go on.
  EXPECT_EQ(log.Errors(),
            std::vector<std::string>{"Found unexpected row mismatch " + RowId(2) + " " + RowId(1)});
}

// With a tombstone of 200, the fragment updated at 100 goes and the one updated at 300 stays.
// Neither of the later payloads lists any fragments, so what goes is found by reading the store.
TEST_F(PayloadApplyTest, FragmentsOlderThanTheTombstoneGo) {
  const std::string old_key = FragmentKey("Thread/all", nullptr, "abcAA000401");
  const std::string new_key = FragmentKey("Thread/all", nullptr, "abcAA000402");
  EXPECT_TRUE(Apply(R"pb(
    fragment_collections {
      id: "Thread/all"
      updated_usec: 300
      fragments { id: "abcAA000401" updated_usec: 100 }
      fragments { id: "abcAA000402" updated_usec: 300 }
    }
  )pb"));
  EXPECT_TRUE(Raw(old_key));
  EXPECT_TRUE(Raw(new_key));

  EXPECT_TRUE(Apply(R"pb(fragment_collections { id: "Thread/all" tombstone_usec: 200 })pb"));
  EXPECT_FALSE(Raw(old_key));
  EXPECT_TRUE(Raw(new_key));
  // Pruning keeps the collection's own record. Only deletion, in the next step, removes it
  // together with the last fragment.
  EXPECT_TRUE(Raw(FragmentCollectionKey("Thread/all", nullptr)));

  EXPECT_TRUE(Apply(R"pb(fragment_collections { id: "Thread/all" deleted: true })pb"));
  EXPECT_FALSE(Raw(new_key));
  EXPECT_FALSE(Raw(FragmentCollectionKey("Thread/all", nullptr)));
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(PayloadApplyTest, ParcelsReplaceDataAndSettleDownloads) {
  // The request gives the parcels below something to settle, and its version "v2" is what theirs
  // are compared with.
  ASSERT_TRUE(storage().RequestParcels({{Parcel::THUMBNAIL, "abcAB000009"}}, "v2"));
  const std::string request = ParcelDownloadKey(Parcel::THUMBNAIL, "abcAB000009", "v2");
  ASSERT_TRUE(Raw(request));

  // Without data, a parcel only settles the requests that it is as new as.
  EXPECT_TRUE(Apply(R"pb(parcels { type: THUMBNAIL key: "abcAB000009" version: "v1" })pb"));
  EXPECT_TRUE(Raw(request));
  EXPECT_TRUE(Apply(R"pb(parcels { type: THUMBNAIL key: "abcAB000009" version: "v2" })pb"));
  EXPECT_FALSE(Raw(request));
  // The request is gone although no data was received, and no empty data record has been made in
  // its place.
  EXPECT_FALSE(Raw(ParcelKey(Parcel::THUMBNAIL, "abcAB000009")));

  // Data replaces the held parcel whatever the versions.
  EXPECT_TRUE(
      Apply(R"pb(parcels { type: THUMBNAIL key: "abcAB000009" version: "v9" data: "new" })pb"));
  EXPECT_TRUE(
      Apply(R"pb(parcels { type: THUMBNAIL key: "abcAB000009" version: "v1" data: "old" })pb"));
  Parcel parcel;
  ASSERT_TRUE(storage().ReadParcel(Parcel::THUMBNAIL, &parcel, "abcAB000009"));
  // "v1" has replaced "v9": received data is not held to the rule that a newer version wins.
  EXPECT_EQ(parcel.version(), "v1");
  EXPECT_EQ(parcel.data(), "old");

  // A manifest waits for further work, once per version.
  const int wakes = delegate_.pending_parcel_wakes;
  const std::string manifest = R"pb(parcels {
                                      type: ELEMENT_RESOURCE_MANIFEST
                                      key: "abcAV000001"
                                      version: "1"
                                      data: "m"
                                    })pb";
  EXPECT_TRUE(Apply(manifest));
  EXPECT_TRUE(Apply(manifest));
  Parcel pending;
  EXPECT_TRUE(
      storage().ReadPendingParcel(Parcel::ELEMENT_RESOURCE_MANIFEST, "abcAV000001", &pending));
  // The manifest is found only among the pending parcels. It does not count as held data yet.
  EXPECT_FALSE(Raw(ParcelKey(Parcel::ELEMENT_RESOURCE_MANIFEST, "abcAV000001")));
  // Both applies wake the delegate, also the second, whose version was already waiting.
  EXPECT_EQ(delegate_.pending_parcel_wakes, wakes + 2);
  EXPECT_TRUE(test::IsConsistent(database_));
}

// A failed write ends the apply; what it did not reach is not stored.
using PayloadApplyFailureTest = testing_storage::StorageTest;

// Uses the storage fixture because the test needs its environment to make writes fail and then
// work again. The same payload is applied both times.
TEST_F(PayloadApplyFailureTest, FailedWriteEndsTheApply) {
  Payload payload;
  *payload.add_threads() = MakeThread("abcAA000501", 1, 0, 0, "a");
  *payload.add_threads() = MakeThread("abcAA000502", 1, 0, 0, "b");
  // A further kind of object behind the threads, which the failed apply must not get to.
  payload.add_parcels()->set_type(Parcel::THUMBNAIL);

  env_.fail_writes = true;
  Changes changes(Changes::NETWORK);
  const test::LogCapture log;
  EXPECT_FALSE(storage_.ApplyPayload(payload, &changes));
  env_.fail_writes = false;
  EXPECT_TRUE(changes.leveldb_write_error());
  // A single metric is expected although the payload holds two threads and a parcel, which fits an
  // apply that stops at its first failed write.
  ASSERT_EQ(delegate_.metrics.size(), 1u);
  EXPECT_EQ(delegate_.metrics[0].first, "leveldb_write_error");
  EXPECT_FALSE(storage_.Load<Thread>("abcAA000501"));
  EXPECT_FALSE(storage_.Load<Thread>("abcAA000502"));

  // New changes are needed, since the first ones keep their write error. The second apply then
  // stores the threads that the failed one left out, so a failure does not block a later try.
  Changes again(Changes::NETWORK);
  EXPECT_TRUE(storage_.ApplyPayload(payload, &again));
  EXPECT_TRUE(storage_.Load<Thread>("abcAA000502"));
}

}  // namespace
}  // namespace syncer
