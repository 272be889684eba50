// Recomputing the whole tree from the stored objects and cells, and comparing it record by record
// with what the store keeps. A diagnostic: every difference is logged and counted, nothing is
// repaired, and the run never stops early.

#include <google/protobuf/message.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/store_reader.h"
#include "syncer/core/model/type.h"

namespace syncer {
namespace {

// Progress is logged each time this many objects have been read.
constexpr std::size_t PROGRESS_INTERVAL_ = 100000;
// Group keys name a root by its server id, which has this many bytes.
constexpr std::size_t ROOT_ID_SIZE_ = 11;

constexpr char OBJECT_PREFIX_[] = "checksum/object/";
constexpr char ROW_PREFIX_[] = "checksum/row/";
constexpr char GROUP_PREFIX_[] = "checksum/group/";
constexpr char ROOT_PREFIX_[] = "checksum/root/";

using Computed = std::map<std::string, ChecksumValue>;
using MetadataIndexes = std::map<std::string, std::set<std::int32_t>>;

// The kinds whose objects take no part in the tree.
bool IsUnchecksummedKind(proto::id::Type kind) {
  return kind == proto::id::FOLDER_WORKGROUP || kind == proto::id::INVITED_COMPANY_MEMBER ||
         kind == proto::id::ELEMENT_CONFIG;
}

bool IsAntimatterSection(proto::id::Type kind, const google::protobuf::Message& object) {
  if (kind != proto::id::SECTION) return false;
  const auto* section = google::protobuf::DynamicCastToGenerated<Section>(&object);
  return section != nullptr && section->is_antimatter_section();
}

void Fold(ChecksumValue* value, std::uint64_t hash, std::int64_t sequence) {
  value->set_hash(value->hash() ^ hash);
  value->set_sequence(std::max(value->sequence(), sequence));
}

std::string Text(const google::protobuf::Message& record) { return record.ShortDebugString(); }

class Verification {
 public:
  Verification(db::DB& db, std::string prefix)
      : db_(db), prefix_(std::move(prefix)), snapshot_(db.NewSnapshot()) {}

  // The records are read from the snapshot taken at construction, the objects from their own.
  bool Run(const StoreReader& storage, std::uint64_t* compound) {
    ReadObjects(storage);
    CompareParts();
    CompareRows();
    CompareGroups();
    const std::uint64_t compared = CompareRoots();
    if (compound != nullptr) *compound = compared;
    return errors_ == 0;
  }

 private:
  void ReadObjects(const StoreReader& storage) {
    storage.ReadAllObjects(
        [&](const Type& handler, const leveldb::Slice& id_slice,
            const google::protobuf::Message& object) {
          const std::string id = id_slice.ToString();
          const proto::id::Type kind = handler.type();
          if (ID::IsTempId(id) || IsUnchecksummedKind(kind)) return;
          const std::uint64_t part_checksum = handler.part_checksum(object);
          const std::int64_t sequence = handler.sequence(object);
          const bool cell = kind == proto::id::CELL_SECTION;
          if (!cell) {
            const std::size_t before = parts_.size();
            parts_[id].set_hash(part_checksum);
            if (parts_.size() != before && parts_.size() % PROGRESS_INTERVAL_ == 0) {
              LOG(INFO) << "Read " << parts_.size() << " objects...";
            }
          }
          if (part_checksum == 0 && !IsAntimatterSection(kind, object)) {
            LOG(ERROR) << "Part checksum is 0 for " << id;
          }

          std::string root_id;
          if (cell) {
            root_id = static_cast<const Section&>(object).thread_id();
            ++cells_;
            Fold(&rows_[ID::GetRowId(id)], part_checksum, sequence);
          } else {
            root_id = handler.root_id(object);
          }
          Fold(&groups_[ChecksumGroupKey(root_id, ID::Type(id))], part_checksum, sequence);
          ChecksumValue& root = roots_[ChecksumRootKey(root_id)];
          root.set_hash(root.hash() ^ part_checksum);
          if (id == root_id && handler.deleted(object)) root.set_deleted(true);
          if (id == root_id && handler.is_guest(object)) root.set_is_guest(true);
        },
        prefix_);
    LOG(INFO) << "Read " << parts_.size() + cells_ << " total objects";
  }

  void CompareParts() {
    std::size_t examined = 0;
    for (db::PrefixScan scan = Scan(OBJECT_PREFIX_); scan.Valid(); scan.Next()) {
      const std::string id = After(OBJECT_PREFIX_, scan);
      const ChecksumValue stored = Parse<ChecksumValue>(scan);
      ++examined;
      const auto found = parts_.find(id);
      if (found == parts_.end()) {
        Warn("Extra part checksum in storage with none computed for " + id + " " + Text(stored));
        continue;
      }
      if (found->second.hash() != stored.hash() || found->second.sequence() != stored.sequence()) {
        Warn("Mismatched part checksum for " + id + ": computed " + Text(found->second) +
             " but found " + Text(stored) + " in storage");
      }
      parts_.erase(found);
    }
    for (const auto& [id, computed] : parts_) {
      Warn("Missing part checksum for " + id + ", computed " + Text(computed));
    }
    LOG(INFO) << "Examined " << examined << " part checksums";
  }

  void CompareRows() {
    std::size_t examined = 0;
    for (db::PrefixScan scan = Scan(ROW_PREFIX_); scan.Valid(); scan.Next()) {
      const RowChecksums bucket = Parse<RowChecksums>(scan);
      for (const RowChecksum& entry : bucket.checksums()) {
        ++examined;
        const auto found = rows_.find(entry.row_id());
        if (found == rows_.end()) {
          Warn("Missing row checksum for " + entry.row_id());
          continue;
        }
        // The guest checksum is the service's business alone.
        if (found->second.hash() != entry.checksum() ||
            found->second.sequence() != entry.sequence()) {
          Warn("Mismatched row checksum for " + entry.row_id() + ": computed " +
               Text(found->second) + " but found " + Text(entry) + " in storage");
        }
        rows_.erase(found);
      }
    }
    for (const auto& [row_id, computed] : rows_) {
      Warn("Missing row checksum for " + row_id + ", computed " + Text(computed));
    }
    LOG(INFO) << "Examined " << examined << " row checksums";
  }

  void CompareGroups() {
    std::size_t examined = 0;
    MetadataIndexes needing;
    MetadataIndexes having;
    for (db::PrefixScan scan = Scan(GROUP_PREFIX_); scan.Valid(); scan.Next()) {
      const std::string key = scan.key().ToString();
      const ChecksumValue stored = Parse<ChecksumValue>(scan);
      ++examined;
      // The store writes group keys only for server ids; a key of another form has no root to
      // account metadata to, and is still compared.
      const std::string rest = After(GROUP_PREFIX_, scan);
      if (rest.size() > ROOT_ID_SIZE_ && rest[ROOT_ID_SIZE_] == '/') {
        const std::string root_id = rest.substr(0, ROOT_ID_SIZE_);
        const int kind = std::atoi(rest.c_str() + ROOT_ID_SIZE_ + 1);
        if (stored.load_object_marker_sequence() != 0) {
          needing[root_id].insert(stored.load_object_metadata_index());
        }
        if (stored.checksum_marker_sequence() != 0) {
          needing[root_id].insert(stored.checksum_metadata_index());
        }
        if (kind == ID::Type(root_id)) {
          for (const RootMetadata& metadata : stored.root_metadata()) {
            having[root_id].insert(metadata.metadata_index());
          }
        }
      }

      const auto found = groups_.find(key);
      if (found == groups_.end()) {
        // A group whose objects are all gone may stay behind with hash 0.
        if (stored.hash() != 0) Warn("Missing part checksums for " + key);
        continue;
      }
      if (found->second.hash() != stored.hash() || found->second.sequence() != stored.sequence()) {
        Warn("Mismatched group checksum for " + key + ": computed " + Text(found->second) +
             " but found " + Text(stored) + " in storage");
      }
      groups_.erase(found);
    }
    for (const auto& [key, computed] : groups_) {
      Warn("Missing group checksum for " + key + ", computed " + Text(computed));
    }
    CompareMetadata(needing, &having);
    LOG(INFO) << "Examined " << examined << " group checksums";
  }

  // Every metadata index that a marker names must be defined on its root, and no other.
  void CompareMetadata(const MetadataIndexes& needing, MetadataIndexes* having) {
    if (needing.size() != having->size()) {
      Warn("Mismatched number of root ids needing and having metadata indexes: " +
           std::to_string(needing.size()) + " needed " + std::to_string(having->size()) + " found");
      return;
    }
    for (const auto& [root_id, indexes] : needing) {
      const auto found = having->find(root_id);
      if (found == having->end()) {
        Warn("Missing root metadatas for " + root_id);
        continue;
      }
      if (found->second != indexes) Warn("Mismatched metadatas indexes for " + root_id);
      having->erase(found);
    }
    for (const auto& [root_id, indexes] : *having) {
      Warn("Root metadatas defined but not used for " + root_id);
    }
  }

  // The XOR of the stored hashes of the roots that were computed too.
  std::uint64_t CompareRoots() {
    std::size_t examined = 0;
    std::uint64_t compound = 0;
    for (db::PrefixScan scan = Scan(ROOT_PREFIX_); scan.Valid(); scan.Next()) {
      const std::string key = scan.key().ToString();
      const ChecksumValue stored = Parse<ChecksumValue>(scan);
      ++examined;
      const auto found = roots_.find(key);
      if (found == roots_.end()) {
        Warn("Missing root checksum for " + key);
        continue;
      }
      if (Text(found->second) != Text(stored)) {
        Warn("Mismatched root checksum for " + key + ": computed " + Text(found->second) +
             " but found " + Text(stored) + " in storage");
      }
      compound ^= stored.hash();
      roots_.erase(found);
    }
    for (const auto& [key, computed] : roots_) {
      Warn("Missing root checksum for " + key + ", computed " + Text(computed));
    }
    LOG(INFO) << "Examined " << examined << " root checksums";
    return compound;
  }

  // The records of one family under the prefix, read from the snapshot.
  db::PrefixScan Scan(const char* family) const {
    db::PrefixScan::Settings settings;
    settings.snapshot = snapshot_.get();
    return db::PrefixScan(db_, family + prefix_, settings);
  }

  // The key without its family's prefix; the scan's own prefix includes the run's.
  static std::string After(const char* family, const db::PrefixScan& scan) {
    return scan.key().ToString().substr(std::string_view(family).size());
  }

  // Empty when the record does not parse, which is damage: it is then compared as nothing.
  template <typename Record>
  Record Parse(const db::PrefixScan& scan) {
    Record record;
    if (!db_.ParseRecord(scan.key(), scan.value(), &record)) record.Clear();
    return record;
  }

  // Counts one difference, and logs it.
  void Warn(const std::string& text) {
    ++errors_;
    LOG(WARN) << text;
  }

  db::DB& db_;
  const std::string prefix_;
  const std::unique_ptr<db::Snapshot> snapshot_;
  Computed parts_;
  Computed rows_;
  Computed groups_;
  Computed roots_;
  std::size_t cells_ = 0;
  std::size_t errors_ = 0;
};

}  // namespace

bool Checksum::Verify(const StoreReader& storage, std::uint64_t* compound,
                      std::string prefix) const {
  return Verification(*db_, std::move(prefix)).Run(storage, compound);
}

}  // namespace syncer
