// Index entries: the named, ordered lists of object ids that are kept in the store beside the
// objects (the inbox by position, the messages of a thread, a folder's objects by order key).
//
// An entry is the key "index/" + index id + "/" + sort value + "#" + object id, whose value is the
// object id, so a prefix scan returns a list sorted. A sort value is 8 bytes of a number, or text
// that the kind chooses; it may hold any byte. No index id followed by "/" begins another.
//
// The writes only add to a batch, under the storage lock that the caller holds. Index reads take no
// lock: each scans a snapshot of its own, and a read error ends it with what was read.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace syncer {

namespace db {
class DB;
class WriteBatch;
}  // namespace db
class Changes;

std::string IndexKey(const std::string& index_id, const std::string& sort_value,
                     const std::string& object_id);
// The start of the key of every entry whose index id begins with `prefix`; no "/" is added.
std::string IndexEntriesPrefix(const std::string& prefix);

// 8 bytes, most significant first; all bits inverted for a descending list. A signed number is
// passed as its bits, so in an ascending list a negative one sorts after the rest.
void EncodeIndexValue(std::string* output, bool descending, std::uint64_t value);
// Anything but 8 bytes decodes to 0.
std::uint64_t DecodeIndexValue(const std::string& bytes, bool descending);
// Descending: the largest first. +0.0 and -0.0 give the same bytes.
void EncodeIndexDouble(std::string* output, double value);

// Adds the entry to the batch, or with `remove` its deletion, and marks the whole list as changed.
void UpdateIndexEntry(db::WriteBatch* batch, Changes* changes, const std::string& index_id,
                      const std::string& object_id, const std::string& sort_value, bool remove);
void UpdateIndexEntry(db::WriteBatch* batch, Changes* changes, const std::string& index_id,
                      const std::string& object_id, std::uint64_t value, bool remove,
                      bool descending);
void UpdateIndexEntry(db::WriteBatch* batch, Changes* changes, const std::string& index_id,
                      const std::string& object_id, double value, bool remove);

// The reader of the lists, over a store that it borrows. Holds no state; thread-safe.
class Index {
 public:
  explicit Index(db::DB* db) : db_(db) {}

  bool HasEntries(const std::string& index_id) const;
  // Both append, in list order.
  void Read(const std::string& index_id, std::vector<std::string>* ids) const;
  void ReadWithSortValues(const std::string& index_id,
                          std::vector<std::pair<std::string, std::string>>* entries) const;
  // Appends the last `count` ids of the list, in list order, without reading the rest.
  void ReadLast(const std::string& index_id, std::size_t count,
                std::vector<std::string>* ids) const;

  // Deletes every entry whose key begins with "index/" + prefix; no "/" is added.
  void DeleteEntries(db::WriteBatch* batch, const std::string& prefix) const;
  void DeleteAll(db::WriteBatch* batch) const { DeleteEntries(batch, ""); }

  db::DB* db() const { return db_; }

 private:
  db::DB* const db_;
};

// When a temporary id becomes a server id: moves the relation lists "NAME/" + old id to
// "NAME/" + new id, entries and sort values unchanged, and tells the editor of each new name.
void UpdateRelationIndexIds(const Index& index, db::WriteBatch* batch, const std::string& old_id,
                            const std::string& new_id, const std::vector<const char*>& names,
                            Changes* changes);

}  // namespace syncer
