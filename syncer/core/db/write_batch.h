// The puts and deletes of one store write, applied together or not at all.
//
// It remembers what it holds, so that a point read made while the write is being built sees the
// write's own changes: two objects of one root that are written together then both find the
// checksum record that the first one changed. Not thread-safe.

#pragma once

#include <leveldb/slice.h>
#include <leveldb/write_batch.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace syncer::db {

class WriteBatch {
 public:
  // What the batch would leave under a key.
  enum class Entry { UNTOUCHED, PUT, DELETED };

  void Put(const leveldb::Slice& key, const leveldb::Slice& value);
  void Delete(const leveldb::Slice& key);

  // For PUT, `value` receives what the batch puts, if it is not null. The later of two operations
  // on one key decides.
  Entry Find(const leveldb::Slice& key, std::string* value) const;

  // The number of operations added, repeats included.
  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // About the bytes that the batch takes in the log once written; it holds about as much again
  // for the reads of its own changes.
  std::size_t ApproximateSize() const { return batch_.ApproximateSize(); }
  void Clear();

  // For the store handle, which applies it.
  leveldb::WriteBatch* rep() { return &batch_; }

 private:
  // Looks keys up without copying them: most are longer than a string holds in place.
  struct KeyHash : std::hash<std::string_view> {
    using is_transparent = void;
  };

  leveldb::WriteBatch batch_;
  // Every key touched; a value for a put, none for a delete.
  std::unordered_map<std::string, std::optional<std::string>, KeyHash, std::equal_to<>> latest_;
  std::size_t count_ = 0;
};

}  // namespace syncer::db
