// The display fields of a document section that depend on its neighbours: whether it is a
// checklist item and heads a nested list, which table column it is, and its font and case.

#include "syncer/core/database/section_resolution.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "proto/section.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using SectionType = proto::section::Section_Type;
using SectionStyle = proto::section::Section_Style;

bool HasParent(const Section& section, const std::string& parent_id) {
  return section.has_parents() &&
         std::ranges::find(section.parents().ids(), parent_id) != section.parents().ids().end();
}

// A checklist item heads a list when the next visible section of the same list is indented
// further.
void ResolveListItem(Section* section, const Section& list, const std::string& list_id, int own,
                     const SectionsResolveDataSource& sections) {
  section->set_in_checklist(list.style() == SectionStyle::Section_Style_LIST_CHECKLIST_STYLE);
  if (!section->in_checklist()) return;
  for (int position = own + 1; position < sections.Count(); ++position) {
    Section next;
    if (!sections.LoadSection(sections.IdAt(position), &next)) continue;
    if (next.deleted() || next.section_class() != proto::section::Section_Class_SECTION_CLASS) {
      continue;
    }
    if (HasParent(next, list_id)) {
      section->set_is_list_header(section->attributes().indentation() <
                                  next.attributes().indentation());
    }
    return;
  }
}

// Columns are numbered from 0 in document order: the unnumbered columns between this one and the
// nearest numbered one before it, within the table body, count on from that one's number. A body
// that the list does not hold has no columns to count.
int TableColumnNumber(int own, int body_position, const SectionsResolveDataSource& sections) {
  int unnumbered = 0;
  if (body_position < 0) return unnumbered;
  for (int position = own - 1; position > body_position; --position) {
    Section column;
    if (!sections.LoadSection(sections.IdAt(position), &column)) continue;
    if (column.type() != SectionType::Section_Type_TABLE_COL_TYPE) continue;
    if (column.has_table_col_number()) return unnumbered + column.table_col_number() + 1;
    ++unnumbered;
  }
  return unnumbered;
}

// A cell of a table column is a header cell of that column, and as wide.
void ResolveColumnCell(Section* section, const Section& column) {
  section->set_is_table_header(true);
  if (section->attributes().has_column_number()) {
    section->set_table_col_number(section->attributes().column_number());
  } else if (column.has_table_col_number()) {
    section->set_table_col_number(column.table_col_number());
  }
  section->set_table_col_width(column.content().table_column().width());
}

Section_Font FontOfStyle(Section* section) {
  switch (section->style()) {
    case SectionStyle::Section_Style_TEXT_H1_STYLE:
      return Section::H1_FONT;
    case SectionStyle::Section_Style_TEXT_H2_STYLE:
      return Section::H2_FONT;
    case SectionStyle::Section_Style_TEXT_H3_STYLE:
      section->set_uppercase(true);
      return Section::H3_FONT;
    case SectionStyle::Section_Style_TEXT_CODE_STYLE:
      return Section::CODE_FONT;
    case SectionStyle::Section_Style_TEXT_BLOCKQUOTE_STYLE:
    case SectionStyle::Section_Style_TEXT_PULL_QUOTE_STYLE:
      return Section::PULL_QUOTE_FONT;
    default:
      return Section::BODY_FONT;
  }
}

void ResolveTextFont(Section* section) {
  section->clear_uppercase();
  if (section->is_list_header()) {
    section->set_font(Section::BODY_BOLD_FONT);
  } else if (section->is_table_header()) {
    section->set_font(Section::H3_FONT);
  } else {
    section->set_font(FontOfStyle(section));
  }
}

}  // namespace

bool DatabaseSectionsResolveDataSource::LoadSection(const std::string& id, Section* section) const {
  return database_.storage()->Read(id, section, /*follow_temp_ids=*/true);
}

int DatabaseSectionsResolveDataSource::IndexOf(const std::string& id) const {
  const auto found = positions_.find(id);
  return found == positions_.end() ? -1 : found->second;
}

bool MessageAnnotationSectionsResolveDataSource::LoadSection(const std::string& id,
                                                             Section* section) const {
  const int position = IndexOf(id);
  if (position < 0) return false;
  *section = sections_[position];
  return true;
}

int MessageAnnotationSectionsResolveDataSource::IndexOf(const std::string& id) const {
  for (int position = 0; position < sections_.size(); ++position) {
    if (sections_[position].id() == id) return position;
  }
  return -1;
}

void Database::ResolveSection(Section* section, const SectionsResolveDataSource& sections) {
  const int own = sections.IndexOf(section->id());
  if (own < 0) return;
  section->clear_in_checklist();
  section->clear_is_list_header();

  if (section->has_parents() && section->parents().ids_size() == 1) {
    const std::string& parent_id = section->parents().ids(0);
    Section parent;
    if (sections.LoadSection(parent_id, &parent)) {
      switch (parent.type()) {
        case SectionType::Section_Type_LIST_TYPE:
          ResolveListItem(section, parent, parent_id, own, sections);
          break;
        case SectionType::Section_Type_TABLE_BODY_TYPE:
          if (section->type() == SectionType::Section_Type_TABLE_COL_TYPE) {
            section->set_table_col_number(
                TableColumnNumber(own, sections.IndexOf(parent_id), sections));
          }
          break;
        case SectionType::Section_Type_TABLE_COL_TYPE:
          ResolveColumnCell(section, parent);
          break;
        default:
          break;
      }
    }
  }
  if (section->type() == SectionType::Section_Type_TEXT_TYPE) ResolveTextFont(section);
}

void Database::ResolveSection(Section* section, const std::vector<std::string>& ids,
                              const std::map<std::string, int>& positions) const {
  const DatabaseSectionsResolveDataSource sections(*this, ids, positions);
  ResolveSection(section, sections);
}

void Database::ResolveDocumentSection(Section* section) const {
  std::vector<std::string> ids;
  LoadIndex("Section/" + section->document_id(), &ids);
  std::map<std::string, int> positions;
  for (int position = 0; position < static_cast<int>(ids.size()); ++position) {
    positions[ids[position]] = position;  // A repeated id keeps its last position.
  }
  ResolveSection(section, ids, positions);
}

void Database::ResolveMessageAnnotationSections(Message* message) {
  if (!message->has_annotation() || !message->annotation().is_last_for_annotation()) return;
  Message::Annotation::Snippet* snippet = message->mutable_annotation()->mutable_snippet();
  // Each section is resolved against the list as it stands, earlier ones already resolved.
  for (Section& section : *snippet->mutable_sections()) {
    ResolveSection(&section, MessageAnnotationSectionsResolveDataSource(snippet->sections()));
  }
  for (Section& section : *snippet->mutable_abbreviated_sections()) {
    ResolveSection(&section,
                   MessageAnnotationSectionsResolveDataSource(snippet->abbreviated_sections()));
  }
}

}  // namespace syncer
