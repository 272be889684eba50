// The handlers of sections and of spreadsheet cells, which share the Section message.
//
// A section's root is its thread; an antimatter section adds nothing to the checksums. Each
// section is listed in its document's list and in the child list of each of its parents, by
// position path. A cell lives only inside a cell chunk: it has no lists, and names no root.

#pragma once

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class Section : public KnownType<syncer::Section> {
 public:
  proto::id::Type type() const override { return proto::id::SECTION; }

  // The thread's id, empty when the section names none.
  std::string root_id(const Message& msg) const override;
  // Zero for an antimatter section.
  std::uint64_t part_checksum(const Message& msg) const override;

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message& stored,
                          const std::string& temp_id, const std::string& server_id,
                          Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

class CellSection : public KnownType<syncer::Section> {
 public:
  proto::id::Type type() const override { return proto::id::CELL_SECTION; }

  // A cell's root is its chunk's business: logs a warning and answers empty.
  std::string root_id(const Message& msg) const override;
};

}  // namespace syncer::types
