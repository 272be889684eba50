// The merge of a save response where ids change hands, or where the response or the store lets it
// down: temporary ids given way to server ids, ids of no kind or of another kind, a write that
// fails halfway.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leveldb/iterator.h>

#include <string>
#include <vector>

#include "syncer/core/checksum/checksum.h"
#include "syncer/core/model/keys.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/storage/save_fixture.h"

namespace syncer::testing_save {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

using SaveMergeIdsTest = SaveTest;

Section Dirty(Section section) {
  section.add_dirty(ALT_);
  return section;
}

std::vector<std::string> Keys(db::DB& db, const std::string& prefix) {
  std::vector<std::string> keys;
  const std::unique_ptr<leveldb::Iterator> iterator = db.NewIterator({});
  for (iterator->Seek(prefix); iterator->Valid() && iterator->key().starts_with(prefix);
       iterator->Next()) {
    keys.push_back(iterator->key().ToString());
  }
  return keys;
}

TEST_F(SaveMergeIdsTest, NamedThreadTakesItsChunksAlong) {
  const std::string temp_thread = "temp:Athr01";
  const std::string temp_document = "temp:Bdoc01";
  Thread thread = test::Parse<Thread>("id: 'temp:Athr01' document_id: 'temp:Bdoc01' dirty: 10");
  Write(thread);
  WriteCell("rowAC000001",
            Dirty(MakeSection(CellId("rowAC000001"), 1, "a", "writer", "rowAC000001")), temp_thread,
            temp_document);
  WriteCell("rowAC000002", MakeSection(CellId("rowAC000002"), 1, "b", "writer", "rowAC000002"),
            temp_thread, temp_document);
  const Payload request = Claim();
  ASSERT_EQ(request.threads_size(), 1);
  ASSERT_EQ(request.document_cell_sections_size(), 1);

  // The thread is named; its claimed cell is left out.
  Payload response;
  *response.add_threads() = test::Parse<Thread>(
      "id: 'thrAA000009' temp_id: 'temp:Athr01' document_id: 'docAB000009' sequence: 3");
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(Merge(request, response, &changes));

  EXPECT_FALSE(Raw(ObjectKey(temp_thread)));
  EXPECT_EQ(Raw(TempIdKey(temp_thread)), "thrAA000009");
  EXPECT_EQ(changes.temp_ids().at(temp_thread), "thrAA000009");
  EXPECT_TRUE(database_.checksum()->IsRootIdChecksummed("thrAA000009"));
  EXPECT_THAT(Keys(*database_.db(), ChunkKey(temp_thread)), IsEmpty());
  EXPECT_THAT(Keys(*database_.db(), "dchunk/"), IsEmpty());
  EXPECT_THAT(
      Keys(*database_.db(), ChunkKey("thrAA000009")),
      ElementsAre(ChunkKey("thrAA000009", "rowAC000001"), ChunkKey("thrAA000009", "rowAC000002")));
  for (const char* row_id : {"rowAC000001", "rowAC000002"}) {
    CellChunk chunk;
    ASSERT_TRUE(storage().ReadChunk(&chunk, false, "thrAA000009", row_id));
    EXPECT_EQ(chunk.thread_id(), "thrAA000009") << row_id;
    EXPECT_EQ(chunk.document_id(), "docAB000009") << row_id;
  }
  // The claim of the cell is withdrawn where the cell now is.
  EXPECT_THAT(LoadCell("rowAC000001", "thrAA000009")->pending(), IsEmpty());
  EXPECT_TRUE(test::IsConsistent(database_));
}

// A save whose answer was lost was carried out, and the service's copy of the row came under the
// real id before the save went again: the answer settles the claim there, and the move keeps that.
TEST_F(SaveMergeIdsTest, NamedThreadJoinsTheRowThatTheServiceSentMeanwhile) {
  const std::string temp_thread = "temp:Athr02";
  const std::string temp_document = "temp:Bdoc02";
  Write(test::Parse<Thread>("id: 'temp:Athr02' document_id: 'temp:Bdoc02' dirty: 10"));
  const std::string settled = CellId("rowAC000001");
  const std::string unsettled = CellId("rowAC000003");
  WriteCell("rowAC000001", Dirty(MakeSection(settled, 0, "mine", "writer", "rowAC000001")),
            temp_thread, temp_document);
  const Payload request = Claim();
  ASSERT_EQ(request.document_cell_sections_size(), 1);
  WriteCell("rowAC000001", MakeSection(settled, 5, "mine", "writer", "rowAC000001"), "thrAA000009",
            "docAB000009");
  // Another row, edited after the claim, which the service holds an older copy of.
  WriteCell("rowAC000003", Dirty(MakeSection(unsettled, 0, "newer", "writer", "rowAC000003")),
            temp_thread, temp_document);
  WriteCell("rowAC000003", MakeSection(unsettled, 4, "older", "writer", "rowAC000003"),
            "thrAA000009", "docAB000009");

  Payload response;
  *response.add_threads() = test::Parse<Thread>(
      "id: 'thrAA000009' temp_id: 'temp:Athr02' document_id: 'docAB000009' sequence: 3");
  Payload::DocumentCellSections* cells = response.add_document_cell_sections();
  cells->set_thread_id("thrAA000009");
  cells->set_document_id("docAB000009");
  *cells->add_cell_sections() = MakeSection(settled, 6, "mine", "writer", "rowAC000001");
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(Merge(request, response, &changes));

  EXPECT_THAT(Keys(*database_.db(), ChunkKey(temp_thread)), IsEmpty());
  const std::optional<Section> saved = LoadCell("rowAC000001", "thrAA000009");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->sequence(), 6);
  EXPECT_THAT(saved->pending(), IsEmpty());
  EXPECT_THAT(saved->dirty(), IsEmpty());
  const std::optional<Section> edited = LoadCell("rowAC000003", "thrAA000009");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->alt_rtml(), "newer");
  EXPECT_THAT(edited->dirty(), ElementsAre(ALT_));
  EXPECT_THAT(Keys(*database_.db(), "dchunk/"),
              ElementsAre(DirtyChunkKey("thrAA000009", "rowAC000003")));
  EXPECT_TRUE(test::IsConsistent(database_));
}

// What reaches the store between the claim of a cell and the answer to its save.
enum class FirstToArrive { SAVE_FRAME, NEWER_THREAD };

class NamedThreadRowTest : public SaveTest, public testing::WithParamInterface<FirstToArrive> {};

// The editor read a document made here before the save that named its thread was merged, and then
// types into a cell of a row that the store lacks, still by the thread's old id. Whatever reaches
// the store before the answer to that cell's save (the service's frame of the same save, or a
// newer copy of the thread, which knows nothing of the old id), the answer settles the claim and
// no row is left behind under the old id.
TEST_P(NamedThreadRowTest, RowTypedByTheOldIdIsSettledByItsAnswer) {
  const std::string temp_thread = "temp:Athr03";
  const std::string row = "temp:C:tbl03r0";
  const std::string column = "temp:C:tbl03c0";
  const auto section = [](const std::string& id, std::int64_t sequence) {
    Section made = test::Parse<Section>("position: 'p'");
    made.set_id(id);
    if (sequence > 0) made.set_sequence(sequence);
    return made;
  };
  const auto cell = [&](std::int64_t sequence) {
    Section made = section("s:" + row + ";" + column, sequence);
    made.mutable_parents()->add_ids(row);
    made.mutable_parents()->add_ids(column);
    return made;
  };

  Write(test::Parse<Thread>("id: 'temp:Athr03' document_id: 'temp:Bdoc03' dirty: 10"));
  Payload named;
  *named.add_threads() = test::Parse<Thread>(
      "id: 'thrAA000009' temp_id: 'temp:Athr03' document_id: 'docAB000009' sequence: 3");
  Changes naming(Changes::NETWORK);
  ASSERT_TRUE(Merge(Claim(), named, &naming));

  DocumentData edit;
  *edit.add_sections() = section(row, 0);
  *edit.add_sections() = section(column, 0);
  *edit.add_sections() = cell(0);
  Changes typed(Changes::LOCAL);
  ASSERT_TRUE(storage().UpdateFromEditor(temp_thread, "temp:Bdoc03", edit, &typed, {}, {}));
  const Payload request = Claim();
  ASSERT_EQ(request.document_cell_sections_size(), 1);

  // The service's copies, as both its answer and its frame carry them.
  Payload saved;
  for (const std::string& id : {row, column}) {
    Section* copy = saved.add_sections();
    *copy = section(id, 5);
    copy->set_thread_id("thrAA000009");
    copy->set_document_id("docAB000009");
  }
  Payload::DocumentCellSections* cells = saved.add_document_cell_sections();
  cells->set_thread_id("thrAA000009");
  cells->set_document_id("docAB000009");
  *cells->add_cell_sections() = cell(7);
  Payload newer;
  *newer.add_threads() = test::Parse<Thread>(
      "id: 'thrAA000009' document_id: 'docAB000009' sequence: 4 title: 'renamed'");
  Changes first(Changes::NETWORK);
  ASSERT_TRUE(
      storage().ApplyPayload(GetParam() == FirstToArrive::SAVE_FRAME ? saved : newer, &first));
  Changes answer(Changes::NETWORK);
  EXPECT_TRUE(Merge(request, saved, &answer));

  EXPECT_THAT(Keys(*database_.db(), ChunkKey(temp_thread)), IsEmpty());
  EXPECT_THAT(Keys(*database_.db(), "dchunk/"), IsEmpty());
  CellChunk chunk;
  ASSERT_TRUE(storage().ReadChunk(&chunk, false, "thrAA000009", row));
  ASSERT_EQ(chunk.rows(0).cells_size(), 1);
  const Section& stored = chunk.rows(0).cells(0).cell_section();
  EXPECT_EQ(stored.sequence(), 7);
  EXPECT_THAT(stored.pending(), IsEmpty());
  EXPECT_THAT(stored.dirty(), IsEmpty());
  EXPECT_TRUE(test::IsConsistent(database_));
}

INSTANTIATE_TEST_SUITE_P(FirstToArrive, NamedThreadRowTest,
                         testing::Values(FirstToArrive::SAVE_FRAME, FirstToArrive::NEWER_THREAD),
                         [](const auto& info) {
                           return info.param == FirstToArrive::SAVE_FRAME ? "SaveFrame"
                                                                          : "NewerThread";
                         });

// Each name that the service gives reaches the objects made here that still point at the old id,
// nested ones included, also an object that two names reach, one that is not in the request, and a
// section that the editor made, whose id the service keeps.
TEST_F(SaveMergeIdsTest, NamesReachTheObjectsThatPointAtTheOldIds) {
  const auto section = [](const std::string& id, const std::string& parent) {
    Section made = Dirty(MakeSection(id, 0, "a", "writer"));
    made.set_document_id("temp:Bdoc70");
    if (!parent.empty()) made.mutable_parents()->add_ids(parent);
    return made;
  };
  Write(test::Parse<Thread>("id: 'temp:Athr74' dirty: 10"));
  Write(test::Parse<Document>("id: 'temp:Bdoc70' thread_id: 'thrAA000001' dirty: 4"));
  Write(section("temp:Cpar70", ""));
  Write(section("temp:Ckid71", "temp:Cpar70"));
  Section highlight = section("temp:Chl76", "");
  highlight.set_section_class(proto::section::Section_Class_CONTROL_CLASS);
  highlight.set_type(proto::section::Section_Type_CONTROL_HIGHLIGHT_TYPE);
  Write(highlight);
  const Payload request = Claim();
  ASSERT_EQ(request.sections_size(), 3);

  // Edited again, so that its own copy of the ids is kept; and two more made after the claim.
  Section kid = *LoadSection("temp:Ckid71");
  kid.add_dirty(Section::kParentsFieldNumber);
  kid.add_dirty(Section::kDocumentIdFieldNumber);
  Write(kid);
  Write(section("temp:Ckid73", "temp:Cpar70"));
  Write(section("temp:C:kid75", "temp:Cpar70"));
  Write(
      test::Parse<Message>("id: 'temp:Dmsg72' thread_id: 'temp:Athr74' dirty: 6 "
                           "annotation { id: 'temp:Chl76' }"));

  Payload response;
  *response.add_threads() = test::Parse<Thread>("id: 'thrAA000074' temp_id: 'temp:Athr74'");
  *response.add_documents() = test::Parse<Document>(
      "id: 'docAB000070' temp_id: 'temp:Bdoc70' thread_id: 'thrAA000001' sequence: 1");
  for (const auto& [server_id, temp_id] :
       {std::pair{"secAC000070", "temp:Cpar70"}, std::pair{"secAC000071", "temp:Ckid71"},
        std::pair{"secAC000076", "temp:Chl76"}}) {
    Section named = MakeSection(server_id, 6, "server", "service");
    named.set_document_id("docAB000070");
    named.set_temp_id(temp_id);
    *response.add_sections() = named;
  }
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(Merge(request, response, &changes));

  for (const char* id : {"secAC000071", "temp:Ckid73", "temp:C:kid75"}) {
    const std::optional<Section> stored = LoadSection(id);
    ASSERT_TRUE(stored) << id;
    EXPECT_THAT(stored->parents().ids(), ElementsAre("secAC000070")) << id;
    EXPECT_EQ(stored->document_id(), "docAB000070") << id;
  }
  const std::optional<Message> message = storage().Load<Message>("temp:Dmsg72");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->annotation().id(), "secAC000076");
  EXPECT_EQ(message->thread_id(), "thrAA000074");
  EXPECT_TRUE(test::IsConsistent(database_));
}

// An id decides the key and the hooks, so an object whose id has no key form or names another
// kind is skipped before the write touches anything; so is a temporary id of another kind.
TEST_F(SaveMergeIdsTest, IdsOfNoKindOrAnotherKindAreSkipped) {
  Write(Dirty(MakeSection("temp:Csec40", 1, "a", "writer")));
  Write(test::Parse<Thread>("id: 'temp:Athr02' dirty: 10"));
  Write(Dirty(MakeSection("secAC000041", 1, "a", "writer")));
  const Payload request = Claim();
  ASSERT_EQ(request.sections_size(), 2);

  Payload response;
  Section no_id = MakeSection("", 6, "server", "service");
  no_id.set_temp_id("temp:Csec40");
  *response.add_sections() = no_id;
  *response.add_sections() = MakeSection("thrAA000005", 6, "server", "service");
  Section foreign_temp_id = MakeSection("secAC000041", 6, "server", "service");
  foreign_temp_id.set_temp_id("temp:Athr02");
  *response.add_sections() = foreign_temp_id;
  const test::LogCapture log;
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(Merge(request, response, &changes));

  EXPECT_THAT(log.Errors(), Contains("Did not merge saved syncer.Section under id ''"));
  EXPECT_FALSE(Raw(ObjectKey("thrAA000005")));
  EXPECT_EQ(LoadSection("secAC000041")->alt_rtml(), "server");
  EXPECT_FALSE(changes.temp_ids().contains("temp:Athr02"));
  // Neither temporary object was answered, so both go.
  EXPECT_TRUE(LoadSection("temp:Csec40")->deleted());
  EXPECT_TRUE(storage().Load<Thread>("temp:Athr02")->deleted());
  EXPECT_TRUE(test::IsConsistent(database_));
}

TEST_F(SaveMergeIdsTest, EditedIdStillTakesTheServerId) {
  Section section = Dirty(MakeSection("temp:Csec50", 1, "sent", "writer"));
  section.GetReflection()->MutableUnknownFields(&section)->AddVarint(9999, 7);
  Write(section);
  const Payload request = Claim();
  Section edited = *LoadSection("temp:Csec50");
  edited.set_alt_rtml("again");
  edited.clear_dirty();
  edited.add_dirty(Section::kIdFieldNumber);
  edited.add_dirty(ALT_);
  Write(edited);

  Payload response;
  Section named = MakeSection("secAC000050", 6, "server", "service");
  named.set_temp_id("temp:Csec50");
  named.GetReflection()->MutableUnknownFields(&named)->AddVarint(9999, 7);
  *response.add_sections() = named;
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(Merge(request, response, &changes));

  EXPECT_FALSE(Raw(ObjectKey("temp:Csec50")));
  const std::optional<Section> stored = LoadSection("secAC000050");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->id(), "secAC000050");
  EXPECT_EQ(stored->alt_rtml(), "again");
  EXPECT_EQ(stored->author_id(), "service");
  EXPECT_THAT(stored->dirty(), ElementsAre(ALT_));
  EXPECT_EQ(stored->GetReflection()->GetUnknownFields(*stored).field_count(), 1);
  const Payload next = Claim();
  ASSERT_EQ(next.sections_size(), 1);
  EXPECT_EQ(next.sections(0).id(), "secAC000050");
  EXPECT_TRUE(test::IsConsistent(database_));
}

// A stored copy that stays as it is keeps what it references, also when later objects of the
// same response are written.
TEST_F(SaveMergeIdsTest, ObjectThatStaysKeepsItsThumbnail) {
  storage().EnableThumbnailParcels();
  Parcel thumbnail;
  thumbnail.set_version("100");
  thumbnail.set_data("png");
  PutRaw(ParcelKey(Parcel_Type_THUMBNAIL, DOCUMENT_ID_), thumbnail.SerializeAsString());
  Write(test::Parse<Document>(
      "id: 'docAB000001' thread_id: 'thrAA000001' updated_usec: 100 sequence: 5"));
  Write(Dirty(MakeSection("secAC000061", 1, "a", "writer")));
  const Payload request = Claim();

  Payload response;
  *response.add_documents() =
      test::Parse<Document>("id: 'docAB000001' thread_id: 'thrAA000001' sequence: 4");
  *response.add_sections() = MakeSection("secAC000061", 6, "server", "service");
  Changes changes(Changes::NETWORK);
  EXPECT_TRUE(Merge(request, response, &changes));

  EXPECT_EQ(storage().Load<Document>(DOCUMENT_ID_)->sequence(), 5);
  EXPECT_TRUE(Raw(ParcelKey(Parcel_Type_THUMBNAIL, DOCUMENT_ID_)));
  EXPECT_TRUE(test::IsConsistent(database_));
}

// Lets the store fail writes until the first failure has been reported.
class FailOnce final : public NetworkDelegate {
 public:
  explicit FailOnce(testing_storage::FailingEnv* env) : env_(env) { env_->fail_writes = true; }
  void ScheduleSavePayloads(double) override {}
  void ScheduleParcels() override {}
  void SchedulePendingParcels() override {}
  void RecordMetric(const std::string& name, const MetricArguments&) override {
    if (name == "leveldb_write_error") env_->fail_writes = false;
  }
  void RecordMetric(const std::string&) override {}

 private:
  testing_storage::FailingEnv* const env_;
};

using SaveMergeFailureTest = testing_storage::StorageTest;

TEST_F(SaveMergeFailureTest, FailedRowOfCellsDoesNotStopTheMergeButIsReported) {
  Changes local(Changes::LOCAL);
  for (const char* row_id : {"rowAC000001", "rowAC000002"}) {
    CellChunk chunk;
    chunk.set_thread_id(THREAD_ID_);
    chunk.set_document_id(DOCUMENT_ID_);
    chunk.add_rows()->set_row_id(row_id);
    CellChunk::Cell* cell = chunk.mutable_rows(0)->add_cells();
    cell->set_col_id(COLUMN_ID_);
    *cell->mutable_cell_section() = Dirty(MakeSection(CellId(row_id), 1, "a", "writer", row_id));
    db::WriteBatch batch;
    const Storage::ScopedLock lock(&storage_);
    ASSERT_TRUE(storage_.WriteObjects({}, {&chunk}, &batch, &local));
  }
  ASSERT_TRUE(storage_.Write(Dirty(MakeSection("secAC000003", 1, "a", "writer")), &local));
  Payload request;
  std::string client_id;
  std::int64_t client_sequence = 0;
  ASSERT_TRUE(storage_.ClaimDirtyObjects(&request, &client_id, &client_sequence, &local));

  Payload response;
  Payload::DocumentCellSections* entry = response.add_document_cell_sections();
  entry->set_thread_id(THREAD_ID_);
  entry->set_document_id(DOCUMENT_ID_);
  for (const char* row_id : {"rowAC000001", "rowAC000002"}) {
    *entry->add_cell_sections() = MakeSection(CellId(row_id), 6, "server", "service", row_id);
  }
  FailOnce fail_once(&env_);
  storage_.set_network_delegate(&fail_once);
  Changes changes(Changes::NETWORK);
  EXPECT_FALSE(storage_.SavePayloads(request, response, &changes));
  EXPECT_TRUE(changes.leveldb_write_error());

  const auto cell = [&](const char* row_id) {
    CellChunk chunk;
    EXPECT_TRUE(storage_.ReadChunk(&chunk, false, THREAD_ID_, row_id));
    return chunk.rows(0).cells(0).cell_section();
  };
  // The first row stays claimed, for the save loop to reset; the rest of the merge went on.
  EXPECT_THAT(cell("rowAC000001").pending(), ElementsAre(ALT_));
  EXPECT_EQ(cell("rowAC000002").alt_rtml(), "server");
  EXPECT_THAT(cell("rowAC000002").pending(), IsEmpty());
  EXPECT_THAT(storage_.Load<Section>("secAC000003")->pending(), IsEmpty());
}

}  // namespace
}  // namespace syncer::testing_save
