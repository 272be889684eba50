// Applying what the service sent. Local edits win: a received object or cell replaces the stored
// copy only when it is newer and the stored copy carries no dirty or pending fields; the save
// reply reconciles the rest later. The payload is applied in units, each under the lock with a
// write of its own: one per root, one per cell-section entry, two for the fragments and one for
// the parcels. A failed unit ends the apply, and the units before it stay written.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/payload.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using Message = google::protobuf::Message;

// Whether a received copy is no newer than the stored one. Objects also compare their overlay
// sequence; cells do not.
bool IsNoNewer(const Type& handler, const Message& stored, const Message& received,
               bool compare_overlay) {
  const std::int64_t stored_sequence = handler.sequence(stored);
  const std::int64_t received_sequence = handler.sequence(received);
  if (stored_sequence > received_sequence) return true;
  if (stored_sequence != received_sequence) return false;
  if (handler.modality(stored) != handler.modality(received)) return false;
  return !compare_overlay || handler.overlay_sequence(stored) >= handler.overlay_sequence(received);
}

bool HasLocalEdits(const Type& handler, const Message& stored) {
  return handler.dirty(stored) || handler.pending(stored);
}

bool HasAnyContent(const Payload& payload) {
  return !payload.parcels().empty() || !payload.document_cell_sections().empty() ||
         !payload.fragment_collections().empty();
}

}  // namespace

bool Storage::ApplyPayload(const Payload& payload, Changes* changes) {
  RootGroups roots;
  ForEachPayloadObject(payload,
                       [&](const std::string& id, const Type& handler, const Message& object) {
                         roots.emplace(handler.root_id(object), std::make_pair(id, &object));
                         return true;
                       });
  if (roots.empty() && !HasAnyContent(payload)) return true;

  // Kinds such as contacts rebuild their in-memory lists from all of their stored objects, so the
  // lists are rebuilt once, after the last root, rather than once for each root.
  std::set<proto::id::Type> written_kinds;
  const bool written = ApplyRootGroups(roots, &written_kinds, changes);
  if (!written_kinds.empty()) {
    ScopedLock lock(this);
    RunPostWriteHooks(written_kinds, changes);
  }
  if (!written) return false;

  std::map<std::string, bool> stored_sections;
  for (const Payload::DocumentCellSections& entry : payload.document_cell_sections()) {
    if (!ApplyCellEntry(entry, &stored_sections, changes)) return false;
  }
  return ApplyFragmentCollections(payload.fragment_collections(), changes) &&
         ApplyParcels(payload.parcels(), changes);
}

bool Storage::ApplyRootGroups(const RootGroups& roots, std::set<proto::id::Type>* written_kinds,
                              Changes* changes) {
  for (auto group = roots.begin(); group != roots.end();) {
    const auto end = roots.upper_bound(group->first);
    ScopedLock lock(this);
    db::WriteBatch batch;
    WriteState state(this, &batch);
    for (; group != end; ++group) {
      const auto& [id, object] = group->second;
      const std::unique_ptr<Type> handler = Type::Get(id);
      if (!ApplyPayloadObject(id, *handler, *object, written_kinds, changes)) return false;
    }
  }
  return true;
}

bool Storage::ApplyPayloadObject(const std::string& id, const Type& handler, const Message& object,
                                 std::set<proto::id::Type>* written_kinds, Changes* changes) {
  // The id decides the hooks: an object of another kind's class, or of an id without a key, is
  // logged and skipped before anything reads it.
  if (!AcceptsObject(handler, object)) return true;
  db::WriteBatch* const batch = write_state()->batch();
  const std::unique_ptr<Message> stored(object.New());

  if (Read(id, stored.get(), /*follow_temp_ids=*/false)) {
    if (IsNoNewer(handler, *stored, object, /*compare_overlay=*/true) ||
        HasLocalEdits(handler, *stored)) {
      if (handler.type() == proto::id::THREAD &&
          static_cast<const Thread&>(object).force_root_id_has_checksummed()) {
        checksum_->MarkRootIdChecksummed(id);
      }
      return true;
    }
    OverwriteExisting(handler, object, *stored, batch, changes);
  } else {
    // An object made here whose save is under way: its save reply reconciles the two copies.
    const std::string temp_id = handler.temp_id(object);
    if (ID::Type(temp_id) == ID::Type(id) && HasTempObject(temp_id)) {
      const std::unique_ptr<Message> local(object.New());
      if (Read(temp_id, local.get(), /*follow_temp_ids=*/false) && HasLocalEdits(handler, *local)) {
        return true;
      }
    }
  }

  WriteObject(handler, object, batch, changes);
  written_kinds->insert(ID::Type(id));
  return CommitWrite(changes);
}

}  // namespace syncer
