// Position paths: the key by which a document's sections are ordered in its section index. A
// section's path joins the positions of its ancestors and its own, so a section moved by the
// editor, and the sections inside a container that it touched, get their paths anew.

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syncer/core/base/constant_sets.h"
#include "syncer/core/base/log.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

Section* Find(const SectionsById& by_id, const std::string& id) {
  const auto it = by_id.find(id);
  return it == by_id.end() ? nullptr : it->second;
}

}  // namespace

bool IsContainerSectionType(proto::section::Section_Type type) {
  return CONTAINER_SECTION_TYPES_.contains(type);
}

std::string ComputePositionPath(const Section* section, const SectionsById& by_id) {
  if (!section) return std::string();
  if (section->parents().ids().empty()) return section->position();

  // Collected innermost first. The first parent id leads up the walk; the others only add their
  // positions. Parent ids come from the editor and can lead in a circle, so the walk ends at a
  // section that it has already passed through.
  std::vector<std::string_view> positions;
  std::set<const Section*> walked;
  for (const Section* current = section; current;) {
    walked.insert(current);
    positions.push_back(current->position());
    const auto& ids = current->parents().ids();
    if (ids.empty()) break;
    for (int i = ids.size() - 1; i >= 1; --i) {
      if (const Section* other = Find(by_id, ids[i])) positions.push_back(other->position());
    }
    current = Find(by_id, ids[0]);
    if (walked.count(current)) break;
  }

  std::string path;
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    if (it != positions.rbegin()) path += '-';
    path += *it;
  }
  return path;
}

void AppendPositionUpdates(
    const std::vector<std::pair<std::string, std::shared_ptr<Section>>>& stored,
    std::vector<std::shared_ptr<Section>>* sections) {
  // The stored sections take on the positions and parents that the editor sent, so that the
  // paths below see the document as it is after this edit.
  SectionsById stored_by_id;
  for (const auto& [id, section] : stored) stored_by_id.emplace(id, section.get());
  SectionsById by_id = stored_by_id;
  std::set<std::string> touched_containers;
  std::set<std::string> edited;
  const std::size_t sent = sections->size();
  for (std::size_t i = 0; i < sent; ++i) {
    Section& section = *(*sections)[i];
    if (Section* copy = Find(stored_by_id, section.id())) {
      if (IsContainerSectionType(copy->type())) {
        touched_containers.insert(
            section.parents().ids().empty() ? section.id() : section.parents().container_id());
      }
      if (!section.position().empty()) copy->set_position(section.position());
      if (!section.parents().ids().empty()) {
        *copy->mutable_parents()->mutable_ids() = section.parents().ids();
      }
    } else {
      by_id[section.id()] = &section;
    }
    edited.insert(section.id());
  }

  for (std::size_t i = 0; i < sent; ++i) {
    Section& section = *(*sections)[i];
    // A stored section that the editor sent without a position is placed by its stored one.
    const Section* copy = Find(stored_by_id, section.id());
    const bool use_stored = copy && section.position().empty();
    section.set_position_path(ComputePositionPath(use_stored ? copy : &section, by_id));
  }

  // Every other stored section inside a touched container gets its path anew, whether or not it
  // changed; the sequence it is sent with is the stored one, so that only the path is dirty.
  for (const auto& [id, copy] : stored) {
    if (edited.count(copy->id()) || copy->parents().ids().empty() ||
        !touched_containers.count(copy->parents().container_id())) {
      continue;
    }
    copy->set_position_path(ComputePositionPath(copy.get(), by_id));
    auto update = std::make_shared<Section>();
    update->set_id(copy->id());
    update->set_sequence(copy->sequence());
    update->set_position_path(copy->position_path());
    sections->push_back(std::move(update));
  }
}

void Storage::AddPositionUpdates(const std::vector<std::string>& section_ids,
                                 std::vector<std::shared_ptr<Section>>* sections,
                                 std::vector<std::shared_ptr<Section>>* stored) const {
  std::vector<std::pair<std::string, std::shared_ptr<Section>>> listed;
  for (const std::string& id : section_ids) {
    auto section = std::make_shared<Section>();
    if (!Read(id, section.get(), /*follow_temp_ids=*/true)) {
      LOG(ERROR) << "Cannot read section " << id;
      continue;
    }
    stored->push_back(section);
    listed.emplace_back(id, std::move(section));
  }
  AppendPositionUpdates(listed, sections);
}

}  // namespace syncer
