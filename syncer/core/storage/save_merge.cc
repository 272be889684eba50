// The merge of a save response: the service's version of every object that it accepted replaces
// the claimed copy, except for fields edited again since the claim; objects made here under a
// temporary id take the server id throughout the store; and claims that the response leaves out
// are withdrawn. Each object, and each row of cells, is its own write, so reads may see the merge
// half done; a failed write ends the merge there, except that of a row of answered cells. A
// thread's rows move under its server id in the write that names it.

#include "syncer/core/storage/save_merge.h"

#include <memory>
#include <string>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/payload.h"
#include "syncer/core/model/type.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"
#include "syncer/core/storage/temp_id_referrers.h"

namespace syncer {
namespace {

// Whether an object of a save response or request may be merged under its id: one that a write
// would take, carried in the payload field of its id's kind. Tested before the write touches
// anything.
bool Admissible(const std::string& id, const Type& handler,
                const google::protobuf::Message& object) {
  if (ID::Type(id) != handler.type()) {
    LOG(ERROR) << "Did not merge saved " << object.GetDescriptor()->full_name() << " under id '"
               << id << "'";
    return false;
  }
  return AcceptsObject(handler, object);
}

}  // namespace

std::string SavedTempId(const std::string& id, const std::string& temp_id) {
  if (temp_id.empty() || ID::Type(temp_id) == ID::Type(id)) return temp_id;
  LOG(ERROR) << "Ignored temporary id '" << temp_id << "' of another kind for " << id;
  return std::string();
}

bool Storage::SavePayloads(const Payload& request, const Payload& response, Changes* changes) {
  const ScopedLock lock(this);
  db::WriteBatch batch;
  const WriteState state(this, &batch);
  last_save_payloads_usec_ = timestamp();
  SaveMerge merge;
  // A named thread's rows move before the cells are merged, and keep the edits that the answer
  // does not settle.
  NoteAnsweredCells(response, &merge, changes);

  // The objects that point at a temporary id are looked up while the service's names come in:
  // a search of every object awaiting a save for each name would make a large save slow.
  looks_up_temp_id_referrers_ = true;
  const bool objects_written = ForEachPayloadObject(
      response, [&](const std::string& id, const Type& handler, const Message& object) {
        return MergeSavedObject(id, handler, object, &merge, changes);
      });
  looks_up_temp_id_referrers_ = false;
  temp_id_referrers_.reset();
  if (!objects_written) return false;
  // A row that fails does not hold up the others; the save loop resets the claims left.
  const bool cells_written = MergeSavedCells(response, changes);
  if (!RevertUnansweredObjects(request, merge, changes) ||
      !RevertUnansweredCells(request, merge, changes)) {
    return false;
  }
  RunPostWriteHooks(merge.written_kinds, changes);
  return cells_written;
}

bool Storage::MergeSavedObject(const std::string& id, const Type& handler, const Message& response,
                               SaveMerge* merge, Changes* changes) {
  if (!Admissible(id, handler, response)) return true;
  DiscardWrite();
  db::WriteBatch* batch = write_state()->batch();
  const std::string temp_id = SavedTempId(id, handler.temp_id(response));
  merge->written_kinds.insert(handler.type());
  merge->answered_ids.insert(id);
  if (!temp_id.empty()) merge->answered_ids.insert(temp_id);

  const std::unique_ptr<Message> local(response.New());
  bool found = false;
  bool from_temp_id = false;
  if (Read(id, local.get(), /*follow_temp_ids=*/false)) {
    OverwriteExisting(handler, response, *local, batch, changes);
    found = true;
  }
  if (IsValidTempId(temp_id) && Read(temp_id, local.get(), /*follow_temp_ids=*/false)) {
    from_temp_id = found = true;
    changes->AddTempId(temp_id, id);
    // Deletes the temporary copy and its marker, and maps the temporary id to the server id.
    OverwriteExisting(handler, response, *local, batch, changes);
    local_indexes_->SetTempIdForRealId(id, temp_id);
    handler.UpdateIdReferences(batch, this, *local, temp_id, id, changes);
    if (handler.root_id(response) == id) checksum_->MarkRootIdChecksummed(id, batch);
    if (const auto* thread = google::protobuf::DynamicCastToGenerated<Thread>(&response)) {
      MoveNamedThreadChunks(temp_id, id, thread->document_id(), *merge, batch);
    }
  }

  const std::unique_ptr<Message> merged =
      MergeSavePayloadsObjects(id, handler, response, local.get(), from_temp_id, found);
  if (!merged) {
    // The stored copy stays as it is, and so do the parcels that it holds.
    DiscardWrite();
    return true;
  }
  WriteObject(handler, *merged, batch, changes);
  return CommitWrite(changes);
}

bool Storage::RevertUnansweredObjects(const Payload& request, const SaveMerge& merge,
                                      Changes* changes) {
  return ForEachPayloadObject(
      request, [&](const std::string& id, const Type& handler, const Message& object) {
        if (merge.answered_ids.contains(id) || !Admissible(id, handler, object)) return true;
        const std::unique_ptr<Message> stored(object.New());
        if (!Read(id, stored.get(), /*follow_temp_ids=*/false)) return true;
        RevertSavePayloadsObject(stored.get(), id);
        DiscardWrite();
        WriteObject(handler, *stored, write_state()->batch(), changes);
        return CommitWrite(changes);
      });
}

}  // namespace syncer
