/*
 * Works out from the stored objects and chunks what the derived entries of the database should
 * hold, and reports where they differ. A Checker loads the objects and chunks first, because the
 * checks of markers, index entries and checksums all compare against them. Each check adds text to
 * one shared list, so a single failure shows the differences together. Expected index entries come
 * from replaying write batches into a map. The scans run one after another, so nothing should
 * write to the database meanwhile.
 */
#include "tests/support/consistency.h"

#include <leveldb/write_batch.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"

namespace test {
namespace {

using google::protobuf::Message;
using syncer::Type;
using KeyValues = std::map<std::string, std::string>;

std::string Text(const leveldb::Slice& slice) { return slice.ToString(); }

// The puts and deletes of a batch, applied in order to a map.
class Replay : public leveldb::WriteBatch::Handler {
 public:
  // A later put of a key wins and a delete undoes an earlier put, so `result` ends as an empty
  // database would after the batch.
  void Put(const leveldb::Slice& key, const leveldb::Slice& value) override {
    result[Text(key)] = Text(value);
  }
  void Delete(const leveldb::Slice& key) override { result.erase(Text(key)); }

  KeyValues result;
};

struct StoredObject {
  std::unique_ptr<Type> handler;
  std::unique_ptr<Message> object;

  bool edited() const { return handler->dirty(*object) || handler->pending(*object); }
};

// The two ids come from the database key, not from the chunk's content, so reports name the key
// under which the chunk is stored.
struct StoredChunk {
  std::string thread_id;
  std::string row_id;
  syncer::CellChunk chunk;

  bool edited() const {
    for (const auto& row : chunk.rows()) {
      for (const auto& cell : row.cells()) {
        if (cell.cell_section().dirty_size() > 0 || cell.cell_section().pending_size() > 0) {
          return true;
        }
      }
    }
    return false;
  }
};

// The kinds whose objects take no part in the checksums.
bool IsChecksummed(proto::id::Type kind) {
  return kind != proto::id::INVITED_COMPANY_MEMBER && kind != proto::id::ELEMENT_CONFIG &&
         kind != proto::id::ORBISPHERE_RECORD;
}

// Entries whose final state depends on the order of writes.
bool IsOrderDependent(const std::string& key, const std::string& object_id,
                      const std::map<std::string, StoredObject>& objects) {
  if (key.starts_with("index/Thread/messages/unread/")) return true;
  if (!key.starts_with("index/Message/reply-chain/")) return false;
  // The entry's value is taken as an object's id. Of these entries, only those of stored objects
  // that are not deleted get compared.
  const auto found = objects.find(object_id);
  return found == objects.end() || found->second.handler->deleted(*found->second.object);
}

// "PREFIX" + A + "/" + B, cut at the last "/".
std::pair<std::string, std::string> SplitLast(const std::string& rest) {
  // `a/b/7` gives `a/b` and `7`; text without a slash comes back whole, with an empty second part.
  const std::size_t slash = rest.rfind('/');
  if (slash == std::string::npos) return {rest, ""};
  return {rest.substr(0, slash), rest.substr(slash + 1)};
}

class Checker {
 public:
  explicit Checker(syncer::Database& database) : database_(database), db_(*database.db()) {}

  testing::AssertionResult Run() {
    LoadObjects();
    LoadChunks();
    CheckMarkers();
    CheckIndexes();
    CheckChecksums();
    if (differences_.empty()) return testing::AssertionSuccess();
    testing::AssertionResult result = testing::AssertionFailure();
    for (const std::string& difference : differences_) result << "\n  " << difference;
    return result;
  }

 private:
  void LoadObjects() {
    for (syncer::db::PrefixScan scan(db_, "object/"); scan.Valid(); scan.Next()) {
      const std::string rest = Text(scan.rest());
      // The id follows a short tag, which is 3 characters for `sr/` and otherwise 2: `sr/x1` gives
      // `x1`, as does `x1` behind one letter and a slash.
      const std::string id = rest.substr(rest.starts_with("sr/") ? 3 : 2);
      StoredObject stored{Type::Get(leveldb::Slice(id)), nullptr};
      stored.object = stored.handler->New();
      if (!stored.object) continue;  // A kind without a class: nothing to recompute.
      if (!stored.object->ParsePartialFromArray(scan.value().data(), scan.value().size())) {
        // An unreadable object stays out of objects_, so a marker or checksum record that belongs
        // to it is reported as well.
        differences_.push_back("object " + id + " does not parse");
        continue;
      }
      if (stored.handler->id(*stored.object) != id) {
        differences_.push_back("object " + id + " is stored under another id");
      }
      objects_.emplace(id, std::move(stored));
    }
  }

  void LoadChunks() {
    for (syncer::db::PrefixScan scan(db_, "chunk/"); scan.Valid(); scan.Next()) {
      const auto [thread_id, row_id] = SplitLast(Text(scan.rest()));
      // The chunk stays in the list even if it does not parse. The reference holds only until the
      // next emplace_back, which may move the elements.
      StoredChunk& stored = chunks_.emplace_back(StoredChunk{thread_id, row_id, {}});
      if (!stored.chunk.ParsePartialFromArray(scan.value().data(), scan.value().size())) {
        differences_.push_back("chunk " + thread_id + "/" + row_id + " does not parse");
      }
    }
  }

  void CheckMarkers() {
    // The markers must match the edited objects exactly: an edit without a marker and a marker
    // without an edit are both differences.
    std::set<std::string> expected;
    for (const auto& [id, stored] : objects_) {
      if (stored.edited()) expected.insert(id);
    }
    Compare("dirty marker", expected, Keys("dirty/"));

    expected.clear();
    for (const StoredChunk& stored : chunks_) {
      if (stored.edited()) expected.insert(stored.thread_id + "/" + stored.row_id);
    }
    Compare("dirty chunk marker", expected, Keys("dchunk/"));
  }

  void CheckIndexes() {
    KeyValues expected;
    syncer::Changes changes(syncer::Changes::LOCAL);
    for (const auto& [id, stored] : objects_) {
      // Each object gets its own batch and replay, so a delete that one object writes cannot
      // remove an entry that another one put. The call needs `changes`, but nothing reads it here.
      syncer::db::WriteBatch batch;
      stored.handler->UpdateIndexes(&batch, database_.storage(), database_.index(),
                                    database_.user_id(), *stored.object, false, &changes);
      Replay replay;
      batch.rep()->Iterate(&replay);
      // merge keeps the entry that is already there when two objects write the same key, so the
      // object with the lower id wins.
      expected.merge(replay.result);
    }
    KeyValues actual = Values("index/");
    // Filtered on both sides; on one side alone, these entries would show up as missing or stale.
    std::erase_if(expected, [&](const auto& entry) {
      return IsOrderDependent(entry.first, entry.second, objects_);
    });
    std::erase_if(actual, [&](const auto& entry) {
      return IsOrderDependent(entry.first, entry.second, objects_);
    });
    for (const auto& [key, value] : expected) {
      const auto found = actual.find(key);
      if (found == actual.end()) {
        differences_.push_back("missing index entry " + key);
      } else if (found->second != value) {
        differences_.push_back("index entry " + key + " holds " + found->second);
      }
    }
    for (const auto& [key, value] : actual) {
      if (!expected.contains(key)) differences_.push_back("stale index entry " + key);
    }
  }

  void CheckChecksums() {
    const std::map<std::string, std::uint64_t> object_records = Hashes("checksum/object/");
    std::map<std::pair<std::string, int>, std::uint64_t> groups;
    for (const auto& [id, stored] : objects_) {
      const Type& handler = *stored.handler;
      const proto::id::Type kind = syncer::ID::Type(id);
      if (!IsChecksummed(kind)) continue;
      const auto record = object_records.find(id);
      // An object must have a record equal to its part_checksum once it is unedited and has a
      // permanent id, a root and a sequence.
      const bool accounted = !stored.edited() && !syncer::ID::IsTempId(id) &&
                             !handler.root_id(*stored.object).empty() &&
                             handler.sequence(*stored.object) != 0;
      if (accounted && (record == object_records.end() ||
                        record->second != handler.part_checksum(*stored.object))) {
        differences_.push_back("object checksum of " + id + " is not its part_checksum");
      }
      // For other objects the record counts as it stands: an edited object with record 9 adds 9 to
      // its group, and one without a record adds 0. So an edit in progress does not make the group
      // look wrong.
      const std::uint64_t hash = accounted ? handler.part_checksum(*stored.object)
                                 : record != object_records.end() ? record->second
                                                                  : 0;
      groups[{handler.root_id(*stored.object), kind}] ^= hash;
    }
    for (const auto& [id, hash] : object_records) {
      if (!objects_.contains(id)) differences_.push_back("object checksum of unstored " + id);
    }
    // Has to come before the groups are compared, as it adds the row entries to them.
    CheckRows(&groups);

    std::map<std::string, std::uint64_t> roots;
    for (syncer::db::PrefixScan scan(db_, "checksum/group/"); scan.Valid(); scan.Next()) {
      const auto [root_id, kind_text] = SplitLast(Text(scan.rest()));
      const int kind = std::atoi(kind_text.c_str());
      syncer::ChecksumValue value;
      value.ParsePartialFromArray(scan.value().data(), scan.value().size());
      // A group that no object or row gave is created here with 0, so a stored hash of 0 passes.
      const std::uint64_t expected = groups[{root_id, kind}];
      if (value.hash() != expected) {
        differences_.push_back("group checksum " + root_id + "/" + kind_text + " is off");
      }
      // What is left after the loop has no stored entry, which is a difference unless its XOR came
      // to 0.
      groups.erase({root_id, kind});
      // Adds up the stored hashes, not the expected ones, so a wrong group is not reported again
      // at its root. Stored groups of 5 and 3 call for a root entry of 6.
      roots[root_id] ^= value.hash();
    }
    for (const auto& [group, hash] : groups) {
      if (hash != 0) {
        differences_.push_back("missing group checksum " + group.first + "/" +
                               std::to_string(group.second));
      }
    }
    for (const auto& [root_id, hash] : Hashes("checksum/root/")) {
      if (roots[root_id] != hash) differences_.push_back("root checksum " + root_id + " is off");
      roots.erase(root_id);
    }
    for (const auto& [root_id, hash] : roots) {
      if (hash != 0) differences_.push_back("missing root checksum " + root_id);
    }
  }

  // A clean row's entry is the XOR of its permanent cells; the kind-79 group of a thread is the
  // XOR of its row entries.
  void CheckRows(std::map<std::pair<std::string, int>, std::uint64_t>* groups) {
    std::map<std::pair<std::string, std::string>, std::uint64_t> entries;
    for (syncer::db::PrefixScan scan(db_, "checksum/row/"); scan.Valid(); scan.Next()) {
      // The last part of the key is dropped, since rows are told apart by the row_id inside each
      // entry.
      const std::string thread_id = SplitLast(Text(scan.rest())).first;
      syncer::RowChecksums bucket;
      bucket.ParsePartialFromArray(scan.value().data(), scan.value().size());
      for (const syncer::RowChecksum& entry : bucket.checksums()) {
        entries[{thread_id, entry.row_id()}] = entry.checksum();
        (*groups)[{thread_id, proto::id::CELL_SECTION}] ^= entry.checksum();
      }
    }
    for (const StoredChunk& stored : chunks_) {
      // An edited row is not compared, though the loop above has counted its entry in the group.
      if (stored.edited()) continue;
      std::uint64_t expected = 0;
      bool counted = false;
      for (const auto& row : stored.chunk.rows()) {
        for (const auto& cell : row.cells()) {
          if (syncer::ID::IsTempId(cell.cell_section().id())) continue;
          expected ^= cell.cell_section().part_checksum();
          // A row with only temporary cells never gets here, and its entry is then not compared.
          counted = true;
        }
      }
      if (stored.chunk.rows().empty()) continue;
      const auto found = entries.find({stored.chunk.thread_id(), stored.chunk.rows(0).row_id()});
      // No entry counts as 0: cells of 5 and 3 need an entry of 6, while cells that cancel out,
      // such as 5 and 5, need none.
      const std::uint64_t actual = found == entries.end() ? 0 : found->second;
      if (counted && actual != expected) {
        differences_.push_back("row checksum " + stored.thread_id + "/" + stored.row_id +
                               " is off");
      }
    }
  }

  std::set<std::string> Keys(const std::string& prefix) {
    std::set<std::string> keys;
    for (syncer::db::PrefixScan scan(db_, prefix); scan.Valid(); scan.Next()) {
      // Without the prefix, to match the plain ids and the thread and row pairs that CheckMarkers
      // builds.
      keys.insert(Text(scan.rest()));
    }
    return keys;
  }

  KeyValues Values(const std::string& prefix) {
    KeyValues values;
    for (syncer::db::PrefixScan scan(db_, prefix); scan.Valid(); scan.Next()) {
      // With the prefix, because the replayed batches hold full keys.
      values.emplace(Text(scan.key()), Text(scan.value()));
    }
    return values;
  }

  std::map<std::string, std::uint64_t> Hashes(const std::string& prefix) {
    std::map<std::string, std::uint64_t> hashes;
    for (syncer::db::PrefixScan scan(db_, prefix); scan.Valid(); scan.Next()) {
      syncer::ChecksumValue value;
      value.ParsePartialFromArray(scan.value().data(), scan.value().size());
      hashes.emplace(Text(scan.rest()), value.hash());
    }
    return hashes;
  }

  void Compare(const std::string& what, const std::set<std::string>& expected,
               const std::set<std::string>& actual) {
    // With a and b expected and b and c found, a is missing and c is stale.
    for (const std::string& key : expected) {
      if (!actual.contains(key)) differences_.push_back("missing " + what + " " + key);
    }
    for (const std::string& key : actual) {
      if (!expected.contains(key)) differences_.push_back("stale " + what + " " + key);
    }
  }

  syncer::Database& database_;
  syncer::db::DB& db_;
  std::map<std::string, StoredObject> objects_;
  std::vector<StoredChunk> chunks_;
  std::vector<std::string> differences_;
};

}  // namespace

// Each call makes a new Checker, so the database is read again and no earlier difference carries
// over.
testing::AssertionResult IsConsistent(syncer::Database& database) {
  return Checker(database).Run();
}

}  // namespace test
