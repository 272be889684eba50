// A section's lists (its document's, and the child list of each of its parents), its root and
// checksum part, and the ids it rewrites when it receives its server id; a cell's refusal to name
// a root.

#include "syncer/core/types/section.h"

#include <vector>

#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/storage/storage.h"

namespace syncer::types {

namespace {

using proto::section::Section_Class_CONTROL_CLASS;
using proto::section::Section_Type_CONTROL_HIGHLIGHT_TYPE;

std::string DocumentIndexId(const syncer::Section& section) {
  return "Section/" + section.document_id();
}

// A dirty section made under a temporary id that names the renamed section as a parent.
void RenameParent(const std::string& id, Storage* storage, const std::string& temp_id,
                  const std::string& server_id, db::WriteBatch* batch) {
  std::optional<syncer::Section> section = storage->Load<syncer::Section>(id);
  if (!section || !section->has_parents()) return;

  std::vector<std::string> ids(section->parents().ids().begin(), section->parents().ids().end());
  bool renamed = false;
  for (std::string& parent : ids) {
    if (parent != temp_id) continue;
    parent = server_id;
    renamed = true;
  }
  if (!renamed) return;
  section->mutable_parents()->clear_ids();
  for (std::string& parent : ids) section->mutable_parents()->add_ids(std::move(parent));
  storage->UpdateDirtyObject(id, *section, batch);
}

// A dirty message made under a temporary id that comments on the renamed highlight.
void RenameAnnotation(const std::string& id, Storage* storage, const std::string& temp_id,
                      const std::string& server_id, db::WriteBatch* batch) {
  std::optional<syncer::Message> message = storage->Load<syncer::Message>(id);
  if (!message || !message->has_annotation() || message->annotation().id() != temp_id) return;
  message->mutable_annotation()->set_id(server_id);
  storage->UpdateDirtyObject(message->id(), *message, batch);
}

}  // namespace

std::string Section::root_id(const Message& msg) const { return Cast(msg).thread_id(); }

std::uint64_t Section::part_checksum(const Message& msg) const {
  const syncer::Section& section = Cast(msg);
  return section.is_antimatter_section() ? 0 : section.part_checksum();
}

void Section::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                            const Message& msg, bool remove, Changes* changes) const {
  const syncer::Section& section = Cast(msg);
  // A deleted highlight stays listed, so that the comments on it can still be reached.
  const bool highlight = section.section_class() == Section_Class_CONTROL_CLASS &&
                         section.type() == Section_Type_CONTROL_HIGHLIGHT_TYPE;
  const bool drop = remove || (section.deleted() && !highlight);

  UpdateIndexEntry(batch, changes, DocumentIndexId(section), section.id(), section.position_path(),
                   drop);
  if (!section.has_parents()) return;
  for (const std::string& parent : section.parents().ids()) {
    UpdateIndexEntry(batch, changes, "Section/child/" + parent, section.id(),
                     section.position_path(), drop);
  }
}

void Section::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::Section& section = Cast(msg);
  changes->AddIndexEntry(DocumentIndexId(section), section.id(), /*in_place=*/true);
}

void Section::UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message& stored,
                                 const std::string& temp_id, const std::string& server_id,
                                 Changes* changes) const {
  const Index index(storage->db());
  UpdateRelationIndexIds(index, batch, temp_id, server_id, {"Section/child"}, changes);
  if (Cast(stored).type() == Section_Type_CONTROL_HIGHLIGHT_TYPE) {
    UpdateRelationIndexIds(index, batch, temp_id, server_id, {"Message/annotation"}, changes);
  }

  storage->ForEachTempIdReferrer(temp_id, {proto::id::SECTION, proto::id::MESSAGE},
                                 [&](const std::string& id) {
                                   if (ID::Type(id) == proto::id::SECTION) {
                                     RenameParent(id, storage, temp_id, server_id, batch);
                                   } else {
                                     RenameAnnotation(id, storage, temp_id, server_id, batch);
                                   }
                                 });
}

std::string CellSection::root_id(const Message& msg) const {
  LOG(WARN) << "root_id should not be called on cell section " << Cast(msg).id();
  return std::string();
}

}  // namespace syncer::types
