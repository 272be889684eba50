/*
 * Checks the section and document types: the lists they stand in, their order, roots and
 * checksums, thumbnail requests, and what happens to referring objects when a temporary id gives
 * way to a server id. Some tests write through the store, while others call a hook directly with a
 * batch and a change set. A hook's batch changes nothing in the store until Apply, so those tests
 * apply it before they read lists or load objects.
 */
#include "syncer/core/types/section.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "syncer/core/model/keys.h"
#include "syncer/core/types/document.h"
#include "tests/support/log_capture.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/types/batch_entries.h"
#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Entries;
using fixture::EntriesOf;
using fixture::IdsOf;
using fixture::KindStore;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

constexpr char SECTION_ID_[] = "abcAC000001";
constexpr char DOCUMENT_ID_[] = "abcAB000001";

syncer::Section SectionOf(const std::string& text, const char* id = SECTION_ID_) {
  syncer::Section section = ::test::Parse<syncer::Section>(text);
  // Set after parsing, so the argument wins over an id in the text.
  section.set_id(id);
  return section;
}

// A section stands once under its document and once under each parent, sorted by its position
// path. Deleting it empties all of these, except for a highlight that has both the control class
// and the highlight type; the last row has the type alone and is dropped.
TEST(SectionTest, ListedUnderItsDocumentAndEachParentByPosition) {
  KindStore store;
  const struct {
    const char* section;
    std::vector<std::string> lists;
  } cases[] = {
      {"document_id: 'd' position_path: 'mm'", {"Section/d"}},
      {"document_id: 'd' position_path: 'mm' parents { ids: 'p' ids: 'q' }",
       {"Section/child/p", "Section/child/q", "Section/d"}},
      {"document_id: 'd' position_path: 'mm' parents { ids: 'p' } deleted: true", {}},
      // A deleted highlight keeps its comments reachable.
      {"document_id: 'd' position_path: 'mm' parents { ids: 'p' } deleted: true "
       "section_class: CONTROL_CLASS type: CONTROL_HIGHLIGHT_TYPE",
       {"Section/child/p", "Section/d"}},
      {"document_id: 'd' position_path: 'mm' deleted: true type: CONTROL_HIGHLIGHT_TYPE", {}},
  };
  for (const auto& c : cases) {
    const syncer::Section section = SectionOf(c.section);
    // Every row runs a second time with the remove flag, which overrides the rest: even the
    // deleted highlight that keeps its lists then gets no put.
    for (bool remove : {false, true}) {
      db::WriteBatch batch;
      Changes changes(Changes::LOCAL);
      types::Section().UpdateIndexes(&batch, &store.storage(), nullptr, fixture::SELF_, section,
                                     remove, &changes);
      const Entries entries = EntriesOf(batch, SECTION_ID_, 2);
      EXPECT_THAT(IdsOf(entries.put),
                  ElementsAreArray(remove ? std::vector<std::string>{} : c.lists))
          << c.section;
      // There is one operation for the document and one for each parent, be it a put or a delete.
      // The row with parents p and q makes three either way, so entries that no longer apply are
      // cleared rather than left behind.
      EXPECT_EQ(entries.operations, 1u + section.parents().ids_size()) << c.section;
      for (const auto& [list, sort] : entries.put) EXPECT_EQ(sort, "mm") << list;
    }
  }
}

TEST(SectionTest, EqualPositionsGoById) {
  KindStore store;
  db::WriteBatch batch;
  Changes changes(Changes::LOCAL);
  // Added in the order 3, 1, 2. Sections 3 and 1 share path "a" and fall back to their ids, and
  // section 2 follows with "b", giving 1, 3, 2.
  for (const auto& [id, path] : {std::pair{"abcAC000003", "a"}, std::pair{"abcAC000001", "a"},
                                 std::pair{"abcAC000002", "b"}}) {
    types::Section().UpdateIndexes(
        &batch, &store.storage(), nullptr, fixture::SELF_,
        SectionOf(std::string("document_id: 'd' position_path: '") + path + "'", id), false,
        &changes);
  }
  // List reads the database, so the batch has to be applied first.
  store.Apply(batch);
  EXPECT_THAT(store.List("Section/d"), ElementsAre("abcAC000001", "abcAC000003", "abcAC000002"));

  Changes reported(Changes::LOCAL);
  types::Section().AddIndexChanges(SectionOf("document_id: 'd' parents { ids: 'p' }"), &reported);
  EXPECT_TRUE(reported.IndexIds("Section/d").contains(SECTION_ID_));
  // The parent's list is indexed but not reported; only the document's list is.
  EXPECT_THAT(reported.IndexIds("Section/child/p"), IsEmpty());
}

// An antimatter section counts as 0 in the checksum when handled as a section, whatever its own
// part_checksum says, while the cell type returns the stored 9. The root is the thread id, or
// empty when there is none.
TEST(SectionRootTest, SectionsBelongToTheirThreadAndCellsToNoRoot) {
  const syncer::Section antimatter =
      SectionOf("thread_id: 'abcAA000001' part_checksum: 9 is_antimatter_section: true");
  EXPECT_EQ(types::Section().root_id(antimatter), "abcAA000001");
  EXPECT_EQ(types::Section().root_id(SectionOf("")), "");
  EXPECT_EQ(types::Section().part_checksum(antimatter), 0u);
  EXPECT_EQ(types::Section().part_checksum(SectionOf("part_checksum: 9")), 9u);
  EXPECT_EQ(types::CellSection().part_checksum(antimatter), 9u);

  // Capturing must begin before the call, or the warning would be missed. The cell has a thread id
  // and still gets an empty root.
  const ::test::LogCapture log;
  EXPECT_EQ(types::CellSection().root_id(SectionOf("thread_id: 't'", "s:r;c")), "");
  EXPECT_THAT(log.Lines(LogLevel::WARN),
              ElementsAre("root_id should not be called on cell section s:r;c"));
}

TEST(SectionTest, ServerIdReachesChildrenAndCommentsMadeMeanwhile) {
  KindStore store;
  // Only handed to the hook and never stored. The objects that refer to it are what the test
  // follows.
  const syncer::Section highlight = SectionOf("type: CONTROL_HIGHLIGHT_TYPE", "temp:C1");
  syncer::Section child = SectionOf("parents { ids: 'abcAC000009' ids: 'temp:C1' }", "temp:C2");
  child.add_dirty(1);
  syncer::Message comment = ::test::Parse<syncer::Message>(
      "id: 'temp:D1' thread_id: 't' annotation { id: 'temp:C1' } dirty: 1");
  // Named already: the service rewrites it itself.
  syncer::Message named = ::test::Parse<syncer::Message>(
      "id: 'abcAD000001' thread_id: 't' annotation { id: 'temp:C1' } dirty: 1");
  // Stored while the highlight still has its temporary id, so the lists under temp:C1 exist before
  // the change. The two assertions below make sure of that.
  store.Write({&child, &comment, &named});
  ASSERT_THAT(store.List("Section/child/temp:C1"), ElementsAre("temp:C2"));
  ASSERT_THAT(store.List("Message/annotation/temp:C1"), ElementsAre("abcAD000001", "temp:D1"));

  db::WriteBatch batch;
  Changes changes(Changes::LOCAL);
  // The old id comes before the new one.
  types::Section().UpdateIdReferences(&batch, &store.storage(), highlight, "temp:C1", SECTION_ID_,
                                      &changes);
  store.Apply(batch);
  EXPECT_THAT(store.List("Section/child/abcAC000001"), ElementsAre("temp:C2"));
  EXPECT_THAT(store.List("Message/annotation/abcAC000001"), ElementsAre("abcAD000001", "temp:D1"));
  // Only the matching parent is replaced. The other one stays, and so does the order.
  EXPECT_THAT(store.storage().Load<syncer::Section>("temp:C2")->parents().ids(),
              ElementsAre("abcAC000009", SECTION_ID_));
  EXPECT_EQ(store.storage().Load<syncer::Message>("temp:D1")->annotation().id(), SECTION_ID_);
  // For the named comment the list entry moved to the new id, but its stored annotation keeps the
  // old one. The unnamed comment had both changed.
  EXPECT_EQ(store.storage().Load<syncer::Message>("abcAD000001")->annotation().id(), "temp:C1");
}

TEST(DocumentTest, ThumbnailIsAskedForAtEachNewVersionOfANamedDocument) {
  KindStore store;
  // Looks for the download key of one exact version, which is the document's updated_usec as
  // decimal text: 100 becomes "100".
  const auto requested = [&](const std::string& version) {
    std::string value;
    return store.db()
        ->Get({}, ParcelDownloadKey(Parcel_Type_THUMBNAIL, DOCUMENT_ID_, version), &value)
        .ok();
  };
  syncer::Document document;
  document.set_id(DOCUMENT_ID_);
  document.set_updated_usec(99);
  store.Write(document);
  EXPECT_FALSE(requested("99"));  // Thumbnails are off until the database turns them on.

  store.storage().EnableThumbnailParcels();
  // The time goes up along with the switch, so this write brings a new version.
  document.set_updated_usec(100);
  store.Write(document);
  EXPECT_TRUE(requested("100"));

  // Both copies keep the version 100 and differ from the requested document only in the temporary
  // id or the deleted flag, so these alone must prevent the request.
  syncer::Document temporary = document;
  temporary.set_id("temp:B1");
  syncer::Document deleted = document;
  deleted.set_id("abcAB000002");
  deleted.set_deleted(true);
  store.Write({&temporary, &deleted});
  for (const char* id : {"temp:B1", "abcAB000002"}) {
    std::string value;
    EXPECT_FALSE(
        store.db()->Get({}, ParcelDownloadKey(Parcel_Type_THUMBNAIL, id, "100"), &value).ok());
  }
}

TEST(DocumentTest, DocumentsAreMappedToTheirThreads) {
  KindStore store;
  syncer::Document document;
  document.set_id(DOCUMENT_ID_);
  document.set_thread_id("abcAA000001");
  Changes changes(Changes::LOCAL);
  // One document arrives as a single update and the other by the start-up payload. Neither is
  // written to the store, so the mapping must come from the objects passed in, and loading the
  // payload must keep the mapping made before it.
  types::Document().UpdateLocalIndexes(document, &store.storage(), &store.indexes(), &changes);
  Payload payload;
  payload.add_documents()->set_id("abcAB000002");
  payload.mutable_documents(0)->set_thread_id("abcAA000002");
  types::Document().InitializeLocalIndexesFromPayload(&store.storage(), &store.indexes(), payload);

  std::string thread_id;
  EXPECT_TRUE(store.indexes().GetDocumentThreadId(DOCUMENT_ID_, &thread_id));
  EXPECT_EQ(thread_id, "abcAA000001");
  EXPECT_TRUE(store.indexes().GetDocumentThreadId("abcAB000002", &thread_id));
  EXPECT_EQ(thread_id, "abcAA000002");
}

TEST(DocumentTest, ServerIdTakesOverTheDocumentsSections) {
  KindStore store;
  syncer::Section section = SectionOf("document_id: 'temp:B1' position_path: 'a'", "temp:C1");
  section.add_dirty(1);
  store.Write(section);

  db::WriteBatch batch;
  Changes changes(Changes::LOCAL);
  // The document passed is empty, so the ids to exchange come from the two arguments alone.
  types::Document().UpdateIdReferences(&batch, &store.storage(), syncer::Document(), "temp:B1",
                                       DOCUMENT_ID_, &changes);
  store.Apply(batch);
  // The section moves rather than being listed twice: the old list empties, and both the new list
  // and the stored document_id use the server id.
  EXPECT_THAT(store.List("Section/temp:B1"), IsEmpty());
  EXPECT_THAT(store.List("Section/abcAB000001"), ElementsAre("temp:C1"));
  EXPECT_EQ(store.storage().Load<syncer::Section>("temp:C1")->document_id(), DOCUMENT_ID_);
}

}  // namespace
}  // namespace syncer::types
