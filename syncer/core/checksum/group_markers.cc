// The markers that the service reports per group and expects back: a load-object and a checksum
// marker sequence, each with the index of the root metadata that was current when it was given.
// The metadata list lives on the group of the root's own kind; an entry that no group refers to
// any longer is dropped.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/checksum/records.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/keys.h"

namespace syncer {
namespace {

using Groups = std::map<proto::id::Type, ChecksumValue>;
// How many markers refer to each metadata index. A missing index counts 0.
using References = std::map<std::int32_t, std::int64_t>;

// Every stored group of the root, hashes included, with the references its markers make. The kind
// CELL_SECTION is read too, so that its hash survives a rewrite of its markers.
Groups LoadGroups(db::DB& db, const std::string& root_id, References* references) {
  Groups groups;
  for (db::PrefixScan scan(db, ChecksumGroupPrefix(root_id)); scan.Valid(); scan.Next()) {
    const std::optional<proto::id::Type> kind = checksum::GroupKind(scan.rest());
    if (!kind) continue;
    // One that does not parse is damage, and counts as absent.
    ChecksumValue group;
    if (!db.ParseRecord(scan.key(), scan.value(), &group)) continue;
    if (group.load_object_marker_sequence() != 0) {
      ++(*references)[group.load_object_metadata_index()];
    }
    if (group.has_checksum_metadata_index()) ++(*references)[group.checksum_metadata_index()];
    groups[*kind] = std::move(group);
  }
  return groups;
}

// The index of `metadata` in the root's list, which gains an entry when it holds none equal to it
// apart from the index.
std::int32_t FindOrAddMetadata(const RootMetadata& metadata, ChecksumValue* root_group,
                               bool* added) {
  const std::string wanted = metadata.SerializePartialAsString();
  std::set<std::int32_t> taken;
  for (const RootMetadata& entry : root_group->root_metadata()) {
    RootMetadata bare = entry;
    bare.clear_metadata_index();
    if (bare.SerializePartialAsString() == wanted) return entry.metadata_index();
    taken.insert(entry.metadata_index());
  }
  std::int32_t index = 0;
  while (taken.contains(index)) ++index;
  RootMetadata* entry = root_group->add_root_metadata();
  *entry = metadata;
  entry->set_metadata_index(index);
  *added = true;
  return index;
}

// Drops the metadata entries that no marker refers to. True when one was dropped.
bool DropUnreferencedMetadata(References* references, ChecksumValue* root_group) {
  bool dropped = false;
  auto* list = root_group->mutable_root_metadata();
  for (int i = 0; i < list->size();) {
    std::int64_t& count = (*references)[list->Get(i).metadata_index()];
    if (count != 0) {
      ++i;
      continue;
    }
    count = -1;
    list->DeleteSubrange(i, 1);
    dropped = true;
    i = 0;
  }
  return dropped;
}

}  // namespace

bool Checksum::UpdateGroupMarkers(const proto::api::RootData& root_data, Changes* changes) {
  if (root_data.group_data().empty()) return true;
  // Markers without metadata cannot be told apart from those of another metadata.
  if (root_data.root_metadata().empty()) return true;
  const std::string& root_id = root_data.root_id();
  const proto::id::Type root_kind = ID::Type(root_id);
  if (!proto::id::Type_IsValid(root_kind)) {
    LOG(ERROR) << "Ignoring group markers of root " << root_id << ", an id of no kind";
    return false;
  }

  References references;
  Groups groups = LoadGroups(*db_, root_id, &references);
  ChecksumValue& root_group = groups[root_kind];

  std::set<proto::id::Type> changed;
  bool added = false;
  const std::int32_t index = FindOrAddMetadata(root_data.root_metadata(0), &root_group, &added);
  ++references[index];
  if (added) changed.insert(root_kind);

  bool load_object_update = false;
  bool checksum_update = false;
  for (const proto::api::GroupData& data : root_data.group_data()) {
    ChecksumValue& group = groups[data.id_type()];
    if (data.has_load_object_marker_sequence()) {
      if (group.load_object_metadata_index() != index) {
        if (group.load_object_marker_sequence() != 0) {
          --references[group.load_object_metadata_index()];
        }
        group.set_load_object_metadata_index(index);
      }
      group.set_load_object_marker_sequence(data.load_object_marker_sequence());
      changed.insert(data.id_type());
      load_object_update = true;
    }
    if (data.has_checksum_marker_sequence()) {
      group.set_checksum_marker_sequence(data.checksum_marker_sequence());
      if (group.has_checksum_metadata_index() && group.checksum_metadata_index() != index) {
        --references[group.checksum_metadata_index()];
      }
      group.set_checksum_metadata_index(index);
      changed.insert(data.id_type());
      checksum_update = true;
    }
  }
  if (changed.empty()) return true;
  if (load_object_update && checksum_update) {
    LOG(ERROR) << "Updates to both load_object and checksum marker sequences "
               << "unexpectedly seen; ignoring.";
    return false;
  }
  if (DropUnreferencedMetadata(&references, &root_group)) changed.insert(root_kind);

  db::WriteBatch batch;
  for (const proto::id::Type kind : changed) {
    checksum::PutRecord(&batch, ChecksumGroupKey(root_id, kind), groups[kind]);
  }
  return CheckWriteStatus(db_->Write({}, &batch), changes);
}

}  // namespace syncer
