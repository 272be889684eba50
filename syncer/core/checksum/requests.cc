// What the service's checksum comparisons are fed from the tree: the root checksums of a full
// request, the groups and markers of a partial request and of a single-object load, the compound
// checksum, the check of the service's root probes, and stored object checksums. Only reads.

#include <leveldb/iterator.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/checksum/records.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/store_reader.h"

namespace syncer {
namespace {

// A record read with `options`. False when it is absent, unreadable or does not parse.
bool ReadWith(db::DB& db, const db::ReadOptions& options, const std::string& key,
              ChecksumValue* record) {
  std::string value;
  return db.Get(options, key, &value).ok() && db.ParseRecord(key, value, record);
}

proto::api::GroupData ToGroupData(proto::id::Type kind, const ChecksumValue& group,
                                  bool with_markers) {
  proto::api::GroupData data;
  data.set_id_type(kind);
  data.set_group_checksum(group.hash());
  data.set_max_sequence(group.sequence());
  if (!with_markers) return data;
  if (group.has_load_object_marker_sequence()) {
    data.set_load_object_marker_sequence(group.load_object_marker_sequence());
    data.set_load_object_metadata_index(group.load_object_metadata_index());
  }
  if (group.has_checksum_marker_sequence()) {
    data.set_checksum_marker_sequence(group.checksum_marker_sequence());
    data.set_checksum_metadata_index(group.checksum_metadata_index());
  }
  return data;
}

// Appends the root's groups to a RootData or an ObjectRequest, which carry them alike.
template <typename Target>
void AppendGroupData(db::DB& db, const std::string& root_id, bool with_markers,
                     const db::ReadOptions& options, Target* target) {
  const proto::id::Type root_kind = ID::Type(root_id);
  const std::string prefix = ChecksumGroupPrefix(root_id);
  const std::unique_ptr<leveldb::Iterator> iterator = db.NewIterator(options);
  for (iterator->Seek(prefix); iterator->Valid() && iterator->key().starts_with(prefix);
       iterator->Next()) {
    leveldb::Slice suffix = iterator->key();
    suffix.remove_prefix(prefix.size());
    const std::optional<proto::id::Type> kind = checksum::GroupKind(suffix);
    if (!kind) continue;
    ChecksumValue group;
    if (!db.ParseRecord(iterator->key(), iterator->value(), &group)) continue;
    *target->add_group_data() = ToGroupData(*kind, group, with_markers);
    // The root's metadata lives on the group of its own kind.
    if (with_markers && *kind == root_kind) {
      target->clear_root_metadata();
      for (const RootMetadata& metadata : group.root_metadata()) {
        *target->add_root_metadata() = metadata;
      }
    }
  }
}

}  // namespace

void Checksum::ForEachRootChecksum(const RootCallback& callback) const {
  std::set<std::string> destroyed;
  {
    const Lock lock(&destroyed_lock_);
    destroyed = destroyed_root_ids_;
  }
  for (db::PrefixScan scan(*db_, ChecksumRootPrefix()); scan.Valid(); scan.Next()) {
    ChecksumValue root;
    if (!db_->ParseRecord(scan.key(), scan.value(), &root)) continue;
    const std::string root_id = scan.rest().ToString();
    if (root.is_guest() || destroyed.contains(root_id)) continue;
    callback(root_id, root.hash());
  }
}

void Checksum::FillChecksumRequest(proto::api::ChecksumRequest* request) const {
  request->set_use_modal_checksums(true);
  request->set_use_recipe3_checksums(true);
  request->set_fix_dirty_recipe3_compound(true);
  ForEachRootChecksum([&](const std::string& root_id, std::uint64_t hash) {
    proto::api::RootData* root = request->add_root_data();
    root->set_root_id(root_id);
    root->set_checksum(hash);
    if (ID::Type(root_id) == proto::id::THREAD && !IsRootIdChecksummed(root_id)) {
      root->set_never_matched(true);
    }
  });
}

std::uint64_t Checksum::ComputeCompoundChecksum() const {
  std::uint64_t compound = 0;
  ForEachRootChecksum([&](const std::string&, std::uint64_t hash) { compound ^= hash; });
  return compound;
}

std::uint64_t Checksum::GetRootChecksum(const std::string& root_id) const {
  ChecksumValue root;
  return ReadWith(*db_, {}, ChecksumRootKey(root_id), &root) ? root.hash() : 0;
}

void Checksum::FillPartialChecksumRequest(proto::api::ChecksumRequest* request,
                                          const proto::api::SyncerResponse& response) const {
  std::set<int> marker_kinds(response.load_object_types().begin(),
                             response.load_object_types().end());
  request->set_partial_request(true);
  request->set_use_modal_checksums(true);
  request->set_use_recipe3_checksums(true);

  const db::Snapshot snapshot = db_->GetSnapshot();
  db::ReadOptions options;
  options.set_snapshot(snapshot);
  for (const std::string& root_id : response.root_ids_to_sync()) {
    proto::api::RootData* root_data = request->add_root_data();
    root_data->set_root_id(root_id);
    root_data->set_checksum(0);
    ChecksumValue root;
    if (!ReadWith(*db_, options, ChecksumRootKey(root_id), &root)) continue;
    root_data->set_checksum(root.hash());
    AddGroupData(root_id, marker_kinds.contains(ID::Type(root_id)), options, root_data);
  }
}

void Checksum::AddGroupData(const std::string& root_id, bool with_markers,
                            const db::ReadOptions& options, proto::api::RootData* root_data) const {
  AppendGroupData(*db_, root_id, with_markers, options, root_data);
}

void Checksum::AddGroupData(const std::string& root_id, const db::ReadOptions& options,
                            proto::api::ObjectRequest* request) const {
  AppendGroupData(*db_, root_id, /*with_markers=*/true, options, request);
}

bool Checksum::CheckRootProbe(const StoreReader* storage, const proto::api::RootProbe& probe,
                              std::string* reason,
                              std::unique_ptr<DirtyRootIds>* dirty_root_ids) const {
  ChecksumValue root;
  if (!ReadWith(*db_, {}, ChecksumRootKey(probe.root_id()), &root)) {
    *reason = "failed";
    return false;
  }
  if (probe.checksum() == root.hash()) return true;

  // A root with local edits is expected to differ until they are saved.
  if (!*dirty_root_ids)
    *dirty_root_ids = std::make_unique<DirtyRootIds>(storage->GetDirtyRootIds());
  if ((*dirty_root_ids)->contains(probe.root_id())) *reason = "dirty";
  return false;
}

void Checksum::GetObjectChecksums(const std::vector<std::string>& ids,
                                  std::map<std::string, std::uint64_t>* checksums) const {
  const db::Snapshot snapshot = db_->GetSnapshot();
  db::ReadOptions options;
  options.set_snapshot(snapshot);
  for (const std::string& id : ids) {
    if (ID::IsCellSectionId(id)) continue;
    ChecksumValue record;
    if (ReadWith(*db_, options, ChecksumObjectKey(id), &record)) (*checksums)[id] = record.hash();
  }
}

}  // namespace syncer
