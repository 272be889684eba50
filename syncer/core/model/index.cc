#include "syncer/core/model/index.h"

#include <algorithm>
#include <bit>

#include "syncer/core/db/db.h"
#include "syncer/core/db/prefix_scan.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"

namespace syncer {
namespace {

constexpr char INDEX_FAMILY_[] = "index/";

std::string ListPrefix(const std::string& index_id) { return INDEX_FAMILY_ + index_id + "/"; }

// The first key above every key that begins with `prefix`; empty when there is none.
std::string PrefixEnd(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff) prefix.pop_back();
  if (!prefix.empty()) prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

}  // namespace

std::string IndexKey(const std::string& index_id, const std::string& sort_value,
                     const std::string& object_id) {
  return ListPrefix(index_id) + sort_value + "#" + object_id;
}

std::string IndexEntriesPrefix(const std::string& prefix) { return INDEX_FAMILY_ + prefix; }

void EncodeIndexValue(std::string* output, bool descending, std::uint64_t value) {
  if (descending) value = ~value;
  output->resize(8);
  for (int i = 7; i >= 0; --i, value >>= 8) (*output)[i] = static_cast<char>(value & 0xff);
}

std::uint64_t DecodeIndexValue(const std::string& bytes, bool descending) {
  if (bytes.size() != 8) return 0;
  std::uint64_t value = 0;
  for (const char byte : bytes) value = value << 8 | static_cast<unsigned char>(byte);
  return descending ? ~value : value;
}

void EncodeIndexDouble(std::string* output, double value) {
  // Negative doubles grow as their bits shrink, so they are negated; the rest move above them.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t sign = std::uint64_t{1} << 63;
  const std::uint64_t ordered = (bits & sign) ? std::uint64_t{0} - bits : bits ^ sign;
  EncodeIndexValue(output, /*descending=*/true, ordered);
}

void UpdateIndexEntry(db::WriteBatch* batch, Changes* changes, const std::string& index_id,
                      const std::string& object_id, const std::string& sort_value, bool remove) {
  const std::string key = IndexKey(index_id, sort_value, object_id);
  if (remove) {
    batch->Delete(key);
  } else {
    batch->Put(key, object_id);
  }
  changes->AddIndexEntry(index_id, object_id, /*in_place=*/false);
}

void UpdateIndexEntry(db::WriteBatch* batch, Changes* changes, const std::string& index_id,
                      const std::string& object_id, std::uint64_t value, bool remove,
                      bool descending) {
  std::string sort_value;
  EncodeIndexValue(&sort_value, descending, value);
  UpdateIndexEntry(batch, changes, index_id, object_id, sort_value, remove);
}

void UpdateIndexEntry(db::WriteBatch* batch, Changes* changes, const std::string& index_id,
                      const std::string& object_id, double value, bool remove) {
  std::string sort_value;
  EncodeIndexDouble(&sort_value, value);
  UpdateIndexEntry(batch, changes, index_id, object_id, sort_value, remove);
}

bool Index::HasEntries(const std::string& index_id) const {
  return db::PrefixScan(*db_, ListPrefix(index_id)).Valid();
}

void Index::Read(const std::string& index_id, std::vector<std::string>* ids) const {
  for (db::PrefixScan scan(*db_, ListPrefix(index_id)); scan.Valid(); scan.Next()) {
    ids->push_back(scan.value().ToString());
  }
}

void Index::ReadWithSortValues(const std::string& index_id,
                               std::vector<std::pair<std::string, std::string>>* entries) const {
  for (db::PrefixScan scan(*db_, ListPrefix(index_id)); scan.Valid(); scan.Next()) {
    // The sort value may hold "#" itself, so the split goes by the stored id's length. A key too
    // short for "#" and that id was not written by UpdateIndexEntry, and is passed over.
    const leveldb::Slice rest = scan.rest();
    const leveldb::Slice id = scan.value();
    if (rest.size() < id.size() + 1) continue;
    entries->emplace_back(id.ToString(), std::string(rest.data(), rest.size() - id.size() - 1));
  }
}

void Index::ReadLast(const std::string& index_id, std::size_t count,
                     std::vector<std::string>* ids) const {
  if (count == 0) return;
  const std::string prefix = ListPrefix(index_id);
  const std::string end = PrefixEnd(prefix);
  // The snapshot is declared first, so that the iterator that reads it goes first.
  const db::Snapshot snapshot = db_->GetSnapshot();
  db::ReadOptions options;
  options.set_snapshot(snapshot);
  const std::unique_ptr<leveldb::Iterator> iterator = db_->NewIterator(options);

  // The last entry of the list is the one just before the first key past the prefix.
  if (!end.empty()) iterator->Seek(end);
  if (iterator->Valid()) {
    iterator->Prev();
  } else {
    iterator->SeekToLast();
  }
  std::vector<std::string> last;
  for (; iterator->Valid() && last.size() < count && iterator->key().starts_with(prefix);
       iterator->Prev()) {
    last.push_back(iterator->value().ToString());
  }
  ids->insert(ids->end(), last.rbegin(), last.rend());
}

void Index::DeleteEntries(db::WriteBatch* batch, const std::string& prefix) const {
  for (db::PrefixScan scan(*db_, IndexEntriesPrefix(prefix)); scan.Valid(); scan.Next()) {
    batch->Delete(scan.key());
  }
}

void UpdateRelationIndexIds(const Index& index, db::WriteBatch* batch, const std::string& old_id,
                            const std::string& new_id, const std::vector<const char*>& names,
                            Changes* changes) {
  for (const std::string name : names) {
    const std::string new_prefix = ListPrefix(name + "/" + new_id);
    for (db::PrefixScan scan(*index.db(), ListPrefix(name + "/" + old_id)); scan.Valid();
         scan.Next()) {
      batch->Delete(scan.key());
      batch->Put(new_prefix + scan.rest().ToString(), scan.value());
    }
    // Also for an empty list: the editor may have it open under its old name.
    changes->AddIndexTempId(name + "/" + old_id, name + "/" + new_id);
  }
}

}  // namespace syncer
