/*
 * Resolves single sections against their neighbours and compares the display fields that come out,
 * such as font, checklist membership and table column number. The neighbours come from a list in
 * memory, from the snippet of a message's annotation, or from a document written to the store.
 * Inputs are text protos, and `Derived` strips a result to the derived fields before it is
 * compared, so an expected string names nothing that was merely passed in.
 */
#include "syncer/core/database/section_resolution.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/core/database/database_fixture.h"

namespace syncer::testing_database {
namespace {

using Sections = google::protobuf::RepeatedPtrField<Section>;

// The order of the texts is the order of the document, which decides what counts as the next item
// or an earlier column.
Sections Document(const std::vector<std::string>& texts) {
  Sections sections;
  for (const std::string& text : texts) *sections.Add() = test::Parse<Section>(text);
  return sections;
}

// The fields that resolution derives, as text.
std::string Derived(Section section) {
  // A field that resolution begins to set must be added here, or it is erased before the
  // comparison and no test can see it.
  const std::set<int> derived = {
      Section::kInChecklistFieldNumber,   Section::kUppercaseFieldNumber,
      Section::kIsListHeaderFieldNumber,  Section::kFontFieldNumber,
      Section::kIsTableHeaderFieldNumber, Section::kTableColNumberFieldNumber,
      Section::kTableColWidthFieldNumber};
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  // Lists only the fields that are set. A flag explicitly set to false still appears, so
  // "is_list_header: false" and no is_list_header at all are different results.
  section.GetReflection()->ListFields(section, &fields);
  for (const auto* field : fields) {
    if (!derived.contains(field->number())) section.GetReflection()->ClearField(&section, field);
  }
  // Prints the fields in order of their numbers, which the expected strings have to follow.
  return section.ShortDebugString();
}

// Works on a copy of the section, so the list that serves as its surroundings stays as it was
// written.
std::string Resolve(const Sections& sections, Section section) {
  Database::ResolveSection(&section, MessageAnnotationSectionsResolveDataSource(sections));
  return Derived(section);
}

const char* const CHECKLIST_ = R"(id: "L" type: LIST_TYPE style: LIST_CHECKLIST_STYLE)";
// Starts with two derived fields already set, so that a test can tell whether resolution replaced
// them: a checklist drops uppercase, a bullet list also turns in_checklist to false, and a section
// left alone keeps both.
const char* const ITEM_ = R"(id: "A" parents { ids: "L" } in_checklist: true uppercase: true)";

// An item heads a sublist if the next item of its list is indented deeper. In the first case N
// stands before B without indentation and would make that false, but a control section is passed
// over, and B at depth 1 decides. Columns count from 0 or go on from a numbered one: the third
// column gets 2, or 5 + 1 + 1 = 7 if the first has 5.
TEST(SectionResolutionTest, NeighboursDecideTheDisplayFields) {
  const struct {
    const char* name;
    std::vector<std::string> sections;
    // Index in `sections` of the section to resolve; the others are only its surroundings.
    int position;
    // For a cell, its own column number goes before that of its column, 1 before 3, while the
    // width is the column's: 2.5 where it has one, and 6 where it has none.
    const char* derived;
  } cases[] = {
      {"checklist item before a deeper item of its list",
       {CHECKLIST_, ITEM_,
        R"(id: "D" deleted: true parents { ids: "L" } attributes { indentation: 9 })",
        R"(id: "N" section_class: CONTROL_CLASS parents { ids: "L" })",
        R"(id: "B" parents { ids: "L" } attributes { indentation: 1 })"},
       1,
       "in_checklist: true is_list_header: true font: BODY_BOLD_FONT"},
      {"checklist item before an item of another list",
       {CHECKLIST_, ITEM_, R"(id: "B" parents { ids: "M" } attributes { indentation: 1 })"},
       1,
       "in_checklist: true font: BODY_FONT"},
      {"checklist item before one as deep",
       {CHECKLIST_, ITEM_, R"(id: "B" parents { ids: "L" })"},
       1,
       "in_checklist: true is_list_header: false font: BODY_FONT"},
      {"bullet item",
       {R"(id: "L" type: LIST_TYPE style: LIST_BULLET_STYLE)", ITEM_,
        R"(id: "B" parents { ids: "L" } attributes { indentation: 1 })"},
       1,
       "in_checklist: false font: BODY_FONT"},
      {"unnumbered columns",
       {R"(id: "T" type: TABLE_BODY_TYPE)", R"(id: "C1" type: TABLE_COL_TYPE parents { ids: "T" })",
        R"(id: "C2" type: TABLE_COL_TYPE parents { ids: "T" })",
        R"(id: "C3" type: TABLE_COL_TYPE parents { ids: "T" })"},
       3,
       "table_col_number: 2"},
      {"columns after a numbered one",
       {R"(id: "T" type: TABLE_BODY_TYPE)",
        R"(id: "C1" type: TABLE_COL_TYPE parents { ids: "T" } table_col_number: 5)",
        R"(id: "C2" type: TABLE_COL_TYPE parents { ids: "T" })",
        R"(id: "C3" type: TABLE_COL_TYPE parents { ids: "T" })"},
       3,
       "table_col_number: 7"},
      {"column of a body that cannot be read",
       {R"(id: "C1" type: TABLE_COL_TYPE parents { ids: "T" } table_col_number: 5)",
        R"(id: "C2" type: TABLE_COL_TYPE parents { ids: "T" })"},
       1,
       ""},
      {"cell of a column without a width",
       {R"(id: "C" type: TABLE_COL_TYPE table_col_number: 3)", R"(id: "X" parents { ids: "C" })"},
       1,
       "font: H3_FONT is_table_header: true table_col_number: 3 table_col_width: 6"},
      {"cell with its own column number",
       {R"(id: "C" type: TABLE_COL_TYPE table_col_number: 3
           content { table_column { width: 2.5 } })",
        R"(id: "X" parents { ids: "C" } attributes { column_number: 1 })"},
       1,
       "font: H3_FONT is_table_header: true table_col_number: 1 table_col_width: 2.5"},
      {"third-level heading",
       {R"(id: "H" style: TEXT_H3_STYLE)"},
       0,
       "uppercase: true font: H3_FONT"},
      {"plain text", {R"(id: "P" uppercase: true)"}, 0, "font: BODY_FONT"},
      {"pull quote", {R"(id: "Q" style: TEXT_PULL_QUOTE_STYLE)"}, 0, "font: PULL_QUOTE_FONT"},
      {"list keeps its font",
       {R"(id: "L" type: LIST_TYPE font: H1_FONT uppercase: true)"},
       0,
       "uppercase: true font: H1_FONT"},
  };
  for (const auto& c : cases) {
    const Sections sections = Document(c.sections);
    EXPECT_EQ(Resolve(sections, sections[c.position]), c.derived) << c.name;
  }
}

// The list of the item is there but the item is not, so it has no place from which to look for
// neighbours. Both fields that it came with survive, uppercase included, which a resolved
// checklist item loses.
TEST(SectionResolutionTest, SectionThatTheListLacksIsLeftAsItIs) {
  const Sections sections = Document({CHECKLIST_});
  EXPECT_EQ(Resolve(sections, test::Parse<Section>(ITEM_)), "in_checklist: true uppercase: true");
}

// Both lists hold a section with the id H but in different styles. Each is resolved within its own
// list, so the fonts come out as H1 and H2 and do not mix.
TEST(SectionResolutionTest, AnnotationSectionsAreResolvedForTheLastMessageAlone) {
  Message message = test::Parse<Message>(R"(
      annotation { snippet {
        sections { id: "H" style: TEXT_H1_STYLE }
        abbreviated_sections { id: "H" style: TEXT_H2_STYLE }
      } }
  )");
  Database::ResolveMessageAnnotationSections(&message);
  // Without the flag the call leaves the sections untouched, so the same message can serve for the
  // second half of the test.
  EXPECT_FALSE(message.annotation().snippet().sections(0).has_font());

  message.mutable_annotation()->set_is_last_for_annotation(true);
  Database::ResolveMessageAnnotationSections(&message);
  EXPECT_EQ(message.annotation().snippet().sections(0).font(), Section::H1_FONT);
  EXPECT_EQ(message.annotation().snippet().abbreviated_sections(0).font(), Section::H2_FONT);
}

// Takes the neighbours from the store instead of a list in memory, so the sections have to be
// written before one of them is resolved.
class DocumentSectionTest : public DatabaseTest {
 protected:
  // Stores the sections of one document, and gives them as stored.
  std::vector<Section> Store(const std::vector<std::string>& texts) {
    std::vector<Section> sections;
    for (const std::string& text : texts) {
      Section& section = sections.emplace_back(test::Parse<Section>(text));
      // The shared document id is what makes these separate records one document.
      section.set_document_id("docAB000001");
      section.set_thread_id("thrAA000001");
      section.set_sequence(1);
      section.set_part_checksum(3);
      // Not an ASSERT, which returns without a value and so does not compile in a function that
      // returns one.
      EXPECT_TRUE(Write(section));
    }
    return sections;
  }
};

TEST_F(DocumentSectionTest, StoredDocumentGivesTheNeighbours) {
  std::vector<Section> sections = Store({
      R"(id: "secAC000001" position_path: "a" type: LIST_TYPE style: LIST_CHECKLIST_STYLE)",
      R"(id: "secAC000002" position_path: "b" parents { ids: "secAC000001" })",
      R"(id: "secAC000003" position_path: "c" parents { ids: "secAC000001" }
         attributes { indentation: 1 })",
  });
  // Only the item itself is passed in: that its list is a checklist and that a deeper item follows
  // has to be read from the store.
  database().ResolveDocumentSection(&sections[1]);
  EXPECT_EQ(Derived(sections[1]), "in_checklist: true is_list_header: true font: BODY_BOLD_FONT");
  EXPECT_TRUE(test::IsConsistent(database()));
}

TEST_F(DocumentSectionTest, ColumnsOfABodyOutsideTheListAreNotCounted) {
  std::vector<Section> sections = Store({
      R"(id: "secAC000001" type: TABLE_BODY_TYPE)",
      R"(id: "secAC000002" type: TABLE_COL_TYPE parents { ids: "secAC000001" })",
      R"(id: "secAC000003" type: TABLE_COL_TYPE parents { ids: "secAC000001" })",
  });
  // The body is stored, but the list begins after it.
  const std::vector<std::string> ids = {"secAC000002", "secAC000003"};
  // Has to agree with `ids`: each id is mapped to its index there.
  const std::map<std::string, int> positions = {{ids[0], 0}, {ids[1], 1}};
  // The column at index 1 has another before it and would be number 1 if its body were in the
  // list. As the body is outside, the earlier column is not counted and the number is 0.
  database().ResolveSection(&sections[2], ids, positions);
  EXPECT_EQ(Derived(sections[2]), "table_col_number: 0");
  EXPECT_TRUE(test::IsConsistent(database()));
}

}  // namespace
}  // namespace syncer::testing_database
