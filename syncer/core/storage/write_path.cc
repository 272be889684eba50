// The write path: every local change to stored objects goes through WriteObjects, in one batch
// under the storage lock, and then asks the application for a save when it left anything dirty.

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/network_delegate.h"
#include "syncer/core/model/type.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/state/presence.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// A save waits this long after the last save response began to merge, while only minor fields of
// sections change, so that fast typing goes out in one save ...
constexpr double MINOR_SAVE_DELAY_SECONDS_ = 10.0;
// ... and this long while someone else is active in the section's root.
constexpr double SHARED_MINOR_SAVE_DELAY_SECONDS_ = 3.0;

// The section fields whose change alone does not call for an immediate save.
bool IsMinorSectionField(int number) {
  switch (number) {
    case Section::kTypeFieldNumber:
    case Section::kContentFieldNumber:
    case Section::kStatusFieldNumber:
    case Section::kMergedStateFieldNumber:
    case Section::kModifiedFieldNumber:
    case Section::kLocalSequenceFieldNumber:
      return true;
    default:
      return false;
  }
}

bool OnlyMinorFieldsDirty(const Section& section) {
  return std::all_of(section.dirty().begin(), section.dirty().end(), IsMinorSectionField);
}

// The id in field 1, read without trusting the message's class.
std::string ReflectedId(const google::protobuf::Message& object) {
  const google::protobuf::FieldDescriptor* field = object.GetDescriptor()->FindFieldByNumber(1);
  if (!field || field->is_repeated() ||
      field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_STRING) {
    return std::string();
  }
  return object.GetReflection()->GetString(object, field);
}

}  // namespace

// The class is tested first: until then the handler must not look at the message.
bool AcceptsObject(const Type& handler, const google::protobuf::Message& object) {
  if (!handler.Holds(object)) {
    LOG(ERROR) << "Did not save write of " << object.GetDescriptor()->full_name() << " under id '"
               << ReflectedId(object) << "' of another kind";
    return false;
  }
  const std::string id = handler.id(object);
  if (ID::Type(id) == proto::id::CELL_SECTION) {
    LOG(WARN) << "Did not save write to cell: " << id;
    return false;
  }
  if (ID::IsNavigationId(id) || !FindObjectKey(id)) {
    LOG(ERROR) << "Did not save write of an object with an invalid id: '" << id << "'";
    return false;
  }
  return true;
}

bool Storage::Write(const std::vector<const Message*>& objects, Changes* changes) {
  db::WriteBatch batch;
  ScopedLock lock(this);
  return WriteObjects(objects, {}, &batch, changes);
}

bool Storage::Write(const Message& object, Changes* changes) {
  return Write(std::vector<const Message*>{&object}, changes);
}

bool Storage::WriteToBatch(const std::vector<const Message*>& objects, db::WriteBatch* batch,
                           Changes* changes) {
  return WriteObjects(objects, {}, batch, changes);
}

bool Storage::WriteObjects(const std::vector<const Message*>& objects,
                           const std::vector<CellChunk*>& chunks, db::WriteBatch* batch,
                           Changes* changes) {
  std::optional<WriteState> own_state;
  if (const WriteState* state = write_state()) {
    CHECK(state->batch() == batch);
  } else {
    own_state.emplace(this, batch);
  }
  bool all_minor = true;
  bool saw_dirty = false;
  std::set<std::string> presence_ids;
  std::set<proto::id::Type> written_kinds;

  for (const Message* object : objects) {
    const std::unique_ptr<Type> handler = Type::ForMessage(*object);
    if (!AcceptsObject(*handler, *object)) continue;
    const std::string id = handler->id(*object);
    written_kinds.insert(ID::Type(id));

    const std::unique_ptr<Message> stored(object->New());
    if (Read(id, stored.get(), /*follow_temp_ids=*/false)) {
      OverwriteExisting(*handler, *object, *stored, batch, changes);
    }
    WriteObject(*handler, *object, batch, changes);

    if (!handler->dirty(*object)) continue;
    saw_dirty = true;
    if (!all_minor) continue;
    if (handler->type() != proto::id::SECTION) {
      all_minor = false;
      continue;
    }
    const auto& section = static_cast<const Section&>(*object);
    if (!OnlyMinorFieldsDirty(section)) all_minor = false;
    presence_ids.insert(section.root_id());
  }

  for (CellChunk* chunk : chunks) {
    if (chunk->rows().empty()) {
      LOG(ERROR) << "Did not save write of a chunk without rows in thread " << chunk->thread_id();
      continue;
    }
    WriteChunk(chunk->thread_id(), chunk->rows(0).row_id(), chunk, batch, changes);
    if (!HasDirtyOrPendingCell(*chunk)) continue;
    saw_dirty = true;
    presence_ids.insert(chunk->thread_id());
    if (all_minor &&
        AnyCellSection(*chunk, [](const Section& cell) { return !OnlyMinorFieldsDirty(cell); })) {
      all_minor = false;
    }
  }

  DeleteDereferencedParcels(batch);
  if (!Apply(batch, changes)) return false;
  RunPostWriteHooks(written_kinds, changes);
  if (saw_dirty && network_delegate_) ScheduleSave(all_minor, presence_ids);
  return true;
}

void Storage::WriteObject(const Type& handler, const Message& object, db::WriteBatch* batch,
                          Changes* changes) {
  const std::string id = handler.id(object);
  if (ID::Type(id) == proto::id::CELL_SECTION) {
    LOG(WARN) << "Did not save write to cell: " << id;
    return;
  }
  batch->Put(ObjectKey(id), object.SerializePartialAsString());
  NoteTempIdReferrer(id, object);
  Index index(db_);
  handler.UpdateIndexes(batch, this, &index, local_indexes_->user_id(), object, /*remove=*/false,
                        changes);
  handler.UpdateParcels(batch, this, object, /*remove=*/false, changes);

  const bool unsaved = handler.dirty(object) || handler.pending(object);
  if (unsaved) {
    batch->Put(DirtyKey(id), leveldb::Slice());
  } else {
    batch->Delete(DirtyKey(id));
  }
  // The service knows nothing of a temporary id, and a dirty object's checksum is the service's
  // business until the save comes back.
  if (!unsaved && !ID::IsTempId(id)) handler.UpdateChecksum(batch, object, checksum_);
  handler.UpdateLocalIndexes(object, this, local_indexes_, changes);
  changes->AddObject(handler, object, /*add_index_changes=*/false);
}

void Storage::OverwriteExisting(const Type& handler, const Message& object, const Message& stored,
                                db::WriteBatch* batch, Changes* changes) {
  const std::string new_id = handler.id(object);
  const std::string old_id = handler.id(stored);
  if (ID::Type(new_id) == proto::id::CELL_SECTION) {
    LOG(WARN) << "Did not overwrite cell: " << old_id;
    return;
  }
  Index index(db_);
  handler.UpdateIndexes(batch, this, &index, local_indexes_->user_id(), stored, /*remove=*/true,
                        changes);
  handler.UpdateParcels(batch, this, stored, /*remove=*/true, changes);
  if (old_id == new_id) return;

  // The stored copy was made under a temporary id and has now received its server id.
  if (const std::optional<std::string> old_key = FindObjectKey(old_id)) batch->Delete(*old_key);
  batch->Delete(DirtyKey(old_id));
  if (ID::IsTempId(old_id)) batch->Put(TempIdKey(old_id), new_id);
}

void Storage::RunPostWriteHooks(const std::set<proto::id::Type>& written_kinds, Changes* changes) {
  for (const proto::id::Type kind : written_kinds) {
    Type::Get(kind)->InitializeLocalIndexes(this, local_indexes_, changes);
  }
  if (changes && !changes->temp_ids().empty()) {
    local_indexes_->autocomplete().Remove(changes->temp_ids());
  }
}

void Storage::ScheduleSave(bool all_minor, const std::set<std::string>& presence_ids) {
  double delay = 0;
  if (all_minor) {
    // Unsigned, so that a clock that went back counts as long ago.
    const std::uint64_t elapsed_usec = static_cast<std::uint64_t>(timestamp()) -
                                       static_cast<std::uint64_t>(last_save_payloads_usec_);
    const double elapsed = static_cast<double>(elapsed_usec) / 1e6;
    if (elapsed < MINOR_SAVE_DELAY_SECONDS_) {
      const bool shared = presence_ && std::any_of(presence_ids.begin(), presence_ids.end(),
                                                   [&](const std::string& id) {
                                                     return presence_->IsActiveElsewhere(id);
                                                   });
      delay = (shared ? SHARED_MINOR_SAVE_DELAY_SECONDS_ : MINOR_SAVE_DELAY_SECONDS_) - elapsed;
    }
  }
  network_delegate_->ScheduleSavePayloads(std::max(0.0, delay));
}

}  // namespace syncer
