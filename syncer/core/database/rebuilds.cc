// Whole-store repairs of derived data: index entries rebuilt from the stored objects, and kinds
// marked for the service to send again. Priming runs them once per store; handlers may run them
// at any time. A store that LevelDB has repaired is made consistent here too.

#include <google/protobuf/descriptor.h>

#include <memory>
#include <string>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/database/store_folder.h"
#include "syncer/core/database/support.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/model/type.h"
#include "syncer/core/state/preferences.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

using database::KindName;
using database::MillisecondsSince;

// The name under which a class's index ids begin: "Thread/" for syncer.Thread.
std::string IndexPrefix(const google::protobuf::Message& message) {
  const std::string& name = message.GetDescriptor()->full_name();
  const std::string::size_type dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(dot + 1)) + "/";
}

}  // namespace

// Under the storage lock, so that no write adds an entry that the batch's deletes would take away
// or leaves one that its puts would contradict.
bool Database::RebuildIndexes(Changes* changes) {
  const std::int64_t start = timestamp();
  LOG(INFO) << "Upgrading indexes for all types.";
  bool written;
  {
    Storage::ScopedLock lock(storage_.get());
    db::WriteBatch batch;
    Storage::WriteState state(storage_.get(), &batch);
    index_->DeleteAll(&batch);
    storage_->ReadAllObjects(
        [&](const Type& handler, const leveldb::Slice&, const google::protobuf::Message& object) {
          handler.UpdateIndexes(&batch, storage_.get(), index_.get(), user_id_, object,
                                /*remove=*/false, changes);
        },
        "");
    written = Storage::CheckWriteStatus(db_->Write(db::WriteOptions(), &batch), changes,
                                        network_delegate_);
  }
  LOG(INFO) << "Upgraded indexes for all types in " << MillisecondsSince(start) << "ms";
  return written;
}

// The repair keeps every record that it can read, each as it was, and drops the others: index
// entries may then point at lost objects, markers miss edited ones, and checksums count what is
// gone, which would hide the loss from the service. Rebuilt from the objects that survive, the
// checksums differ from the service's wherever the repair lost its objects, and the checksum
// loops fetch them again; every edit that survives keeps its marker, and is saved.
void Database::RestoreConsistency(const leveldb::Status& reason) {
  LOG(WARN) << "SYNCER Data may have been lost in DB at " << path_
            << ", repaired after: " << reason.ToString();
  damage_unreported_ = true;
  // Kept until the host has heard of it, which a session that ends early leaves to the next.
  const bool kept = preferences_->SetPreference(DAMAGE_UNREPORTED_, "1");
  // Nothing shows yet: the editor reads the store once it is primed.
  Changes unseen(Changes::LOCAL);
  // A scan that a failed read cut short leaves the rebuild partial.
  const std::uint64_t failures = db_->failures();
  if (!kept || !RebuildIndexes(&unseen) || !storage_->RebuildMarkersAndChecksums() ||
      db_->failures() != failures) {
    LOG(ERROR) << "SYNCER Could not rebuild DB at " << path_ << "; it is repaired again next time";
    return;
  }
  database::ClearRepairMark(*db_options_->env(), path_);
  // What the rebuild wrote spans much of the store, and its compaction would take as long: it is
  // done now, so that the first close does not wait for it.
  if (const leveldb::Status compacted = db_->CompactWhole(); !compacted.ok()) {
    LOG(ERROR) << "SYNCER Could not compact DB at " << path_
               << " after its rebuild: " << compacted.ToString();
  }
}

bool Database::RebuildIndexesForType(proto::id::Type kind) {
  const std::string name = KindName(kind);
  const std::unique_ptr<Type> handler = Type::Get(kind);
  const std::unique_ptr<google::protobuf::Message> prototype = handler->New();
  // Cells share the class of sections, whose every list the prefix below would erase.
  if (!prototype || kind == proto::id::CELL_SECTION) {
    LOG(ERROR) << "Cannot rebuild the indexes of kind " << static_cast<int>(kind) << " " << name;
    return false;
  }

  const std::int64_t start = timestamp();
  LOG(INFO) << "Upgrading indexes for " << name;
  bool written;
  {
    Storage::ScopedLock lock(storage_.get());
    db::WriteBatch batch;
    Storage::WriteState state(storage_.get(), &batch);
    index_->DeleteEntries(&batch, IndexPrefix(*prototype));
    Changes changes(Changes::LOCAL);  // The editor is not told.
    storage_->ReadType(kind, [&](const leveldb::Slice&, const google::protobuf::Message& object) {
      handler->UpdateIndexes(&batch, storage_.get(), index_.get(), user_id_, object,
                             /*remove=*/false, &changes);
    });
    written = Storage::CheckWriteStatus(db_->Write(db::WriteOptions(), &batch), nullptr,
                                        network_delegate_);
  }
  LOG(INFO) << "Upgraded indexes for " << name << " in " << MillisecondsSince(start) << "ms";
  return written;
}

bool Database::ForceResyncForType(proto::id::Type kind, const MessageFilter& filter) {
  const std::int64_t start = timestamp();
  const std::string name = KindName(kind);
  LOG(INFO) << "Forcing resync for " << name;
  const bool result = storage_->ForceResyncObjects(kind, filter);
  LOG(INFO) << "Forced resync for " << name << " in " << MillisecondsSince(start) << "ms";
  return result;
}

bool Database::ForceResyncForType(proto::id::Type kind) {
  return ForceResyncForType(kind, MessageFilter());
}

}  // namespace syncer
