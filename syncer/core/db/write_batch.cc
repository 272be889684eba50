/*
 * Records each operation twice: in LevelDB's batch, to be applied in order, and in a map of the
 * last operation per key, which Find reads.
 */
#include "syncer/core/db/write_batch.h"

namespace syncer::db {

void WriteBatch::Put(const leveldb::Slice& key, const leveldb::Slice& value) {
  batch_.Put(key, value);
  latest_.insert_or_assign(key.ToString(), value.ToString());
  // Two puts of one key count as 2 but leave one entry in latest_.
  ++count_;
}

void WriteBatch::Delete(const leveldb::Slice& key) {
  batch_.Delete(key);
  latest_.insert_or_assign(key.ToString(), std::nullopt);
  ++count_;
}

WriteBatch::Entry WriteBatch::Find(const leveldb::Slice& key, std::string* value) const {
  const auto found = latest_.find(std::string_view(key.data(), key.size()));
  if (found == latest_.end()) return Entry::UNTOUCHED;
  if (!found->second) return Entry::DELETED;
  if (value) *value = *found->second;
  return Entry::PUT;
}

void WriteBatch::Clear() {
  batch_.Clear();
  latest_.clear();
  count_ = 0;
}

}  // namespace syncer::db
