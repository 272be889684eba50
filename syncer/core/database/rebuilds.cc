// Whole-store repairs of derived data: index entries rebuilt from the stored objects, and kinds
// marked for the service to send again. Priming runs them once per store; handlers may run them
// at any time. A store that LevelDB has repaired is made consistent here too.

#include <google/protobuf/descriptor.h>

#include <map>
#include <memory>
#include <string>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/decimal.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/damage_ledger.h"
#include "syncer/core/database/database.h"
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

// The preference that stands while a rebuild of every index entry has begun and not finished;
// the same name, "_" and a kind's name, while a rebuild of that kind's entries has.
constexpr char UNFINISHED_INDEX_REBUILD_[] = "unfinished_index_rebuild";

// An empty object of a kind whose index entries can be rebuilt, or null. Cells share the class
// of sections, whose every list the kind's prefix would erase.
std::unique_ptr<google::protobuf::Message> RebuiltPrototype(proto::id::Type kind) {
  if (kind == proto::id::CELL_SECTION) return nullptr;
  return Type::Get(kind)->New();
}

std::string UnfinishedRebuild(proto::id::Type kind) {
  std::string name = UNFINISHED_INDEX_REBUILD_;
  name += '_';
  name += KindName(kind);
  return name;
}

// One rebuild of index entries: one pass, under the storage lock. Its preference is written first,
// alone, so that a rebuild that fails at any batch after it runs again, and goes away with the
// last batch. A scan ends at a read that fails as if the objects had run out, so a rebuild that
// met one keeps its preference too: done from part of the store, it would leave out the rest. It
// is left to the next start, and this one goes on with the lists as they are; only a failed write
// fails the rebuild.
class IndexRebuild {
 public:
  IndexRebuild(Storage* storage, Index* index, const std::string& user_id, const std::string& mark,
               std::int64_t start)
      : storage_(storage),
        index_(index),
        user_id_(user_id),
        mark_key_(Preferences::PreferenceKey(mark)),
        failures_(db::DB::FailuresOnThisThread()),
        pass_(storage) {
    pass_.batch()->Put(mark_key_, DecimalText(start));
    pass_.Commit();
  }

  // Deletes every entry of the lists whose ids begin with `prefix`. Before the first Add: no
  // delete comes after a put.
  void DeleteEntries(const std::string& prefix) {
    pass_.DeleteFamily(IndexEntriesPrefix(prefix), nullptr);
  }

  void Add(const Type& handler, const google::protobuf::Message& object) {
    if (!pass_.ok()) return;
    Changes unseen(Changes::LOCAL);  // The editor is not told; nothing gathers over the pass.
    handler.UpdateIndexes(pass_.batch(), storage_, index_, user_id_, object, /*remove=*/false,
                          &unseen);
    pass_.Step();
  }

  // False when a write failed. Removes the preference unless a read failed, and then says so
  // through `left`.
  bool Finish(bool* left) {
    *left = false;
    if (!pass_.ok()) return false;
    if (db::DB::FailuresOnThisThread() != failures_) {
      LOG(ERROR) << "SYNCER A read failed in the rebuild of index entries: the next start "
                    "finishes it";
      *left = true;
      return true;
    }
    pass_.batch()->Delete(mark_key_);
    return pass_.Commit();
  }

 private:
  Storage* const storage_;
  Index* const index_;
  const std::string& user_id_;
  const std::string mark_key_;
  const std::uint64_t failures_;
  Storage::Pass pass_;
};

}  // namespace

void Database::NoteRebuildLeft(const std::string& mark, bool left) {
  const Lock lock(&lock_);
  if (left) {
    rebuilds_left_.insert(mark);
  } else {
    rebuilds_left_.erase(mark);
  }
}

bool Database::RebuildLeft(const std::string& mark) {
  const Lock lock(&lock_);
  return rebuilds_left_.contains(mark);
}

bool Database::RebuildIndexes() {
  const std::int64_t start = timestamp();
  LOG(INFO) << "Upgrading indexes for all types.";
  bool written, left;
  {
    IndexRebuild rebuild(storage_.get(), index_.get(), user_id_, UNFINISHED_INDEX_REBUILD_, start);
    rebuild.DeleteEntries("");
    storage_->ReadAllObjects(
        [&](const Type& handler, const leveldb::Slice&, const google::protobuf::Message& object) {
          rebuild.Add(handler, object);
        },
        "");
    written = rebuild.Finish(&left);
  }
  if (written) NoteRebuildLeft(UNFINISHED_INDEX_REBUILD_, left);
  LOG(INFO) << "Upgraded indexes for all types in " << MillisecondsSince(start) << "ms";
  return written;
}

// The repair keeps every record that it can read, each as it was, and drops the others: index
// entries may then point at lost objects, markers miss edited ones, and checksums count what is
// gone, which would hide the loss from the service. Rebuilt from the objects that survive, the
// checksums differ from the service's wherever the repair lost its objects, and the checksum
// loops fetch them again; every edit that survives keeps its marker, and is saved.
void Database::RestoreConsistency(const leveldb::Status& reason, bool told) {
  // A scan that a failed read cut short leaves the rebuild partial.
  const std::uint64_t failures = db_->failures();
  const bool rebuilt = damage_->RebuildBegins(reason, told) && RebuildIndexes() &&
                       !RebuildLeft(UNFINISHED_INDEX_REBUILD_) &&
                       storage_->RebuildMarkersAndChecksums() && db_->failures() == failures;
  damage_->RebuildEnded(rebuilt);
  if (!rebuilt) return;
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
  const std::unique_ptr<google::protobuf::Message> prototype = RebuiltPrototype(kind);
  if (!prototype) {
    LOG(ERROR) << "Cannot rebuild the indexes of kind " << static_cast<int>(kind) << " " << name;
    return false;
  }

  const std::int64_t start = timestamp();
  LOG(INFO) << "Upgrading indexes for " << name;
  bool written, left;
  {
    IndexRebuild rebuild(storage_.get(), index_.get(), user_id_, UnfinishedRebuild(kind), start);
    rebuild.DeleteEntries(IndexPrefix(*prototype));
    storage_->ReadType(kind, [&](const leveldb::Slice&, const google::protobuf::Message& object) {
      rebuild.Add(*handler, object);
    });
    written = rebuild.Finish(&left);
  }
  if (written) NoteRebuildLeft(UnfinishedRebuild(kind), left);
  LOG(INFO) << "Upgraded indexes for " << name << " in " << MillisecondsSince(start) << "ms";
  return written;
}

bool Database::FinishIndexRebuilds() {
  const std::string prefix = UNFINISHED_INDEX_REBUILD_;
  std::map<std::string, std::string> preferences;
  preferences_->GetAllPreferences(&preferences);
  for (auto it = preferences.lower_bound(prefix);
       it != preferences.end() && it->first.starts_with(prefix); ++it) {
    const auto& [name, begun] = *it;
    if (begun.empty()) continue;  // Finished.
    // A read that failed in this session's run of it may fail again: the next start finishes it.
    if (RebuildLeft(name)) continue;
    LOG(WARN) << "SYNCER Finishing the rebuild of index entries that began at " << begun << ": "
              << name;
    const std::string kind_name = name.substr(prefix.size());
    proto::id::Type kind;
    if (kind_name.empty()) {
      if (!RebuildIndexes()) return false;
    } else if (kind_name.starts_with('_') && proto::id::Type_Parse(kind_name.substr(1), &kind) &&
               RebuiltPrototype(kind)) {
      if (!RebuildIndexesForType(kind)) return false;
    } else {
      // No rebuild of this program's wrote it: there is nothing to finish.
      if (!preferences_->SetPreference(name, "")) return false;
    }
  }
  return true;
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
