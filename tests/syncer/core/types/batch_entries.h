// What a hook put into a batch, for the tests of the kinds' hooks that look at the batch itself
// rather than at the store after it: the index entries that the batch leaves for one object.

#pragma once

#include <gtest/gtest.h>
#include <leveldb/write_batch.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/index.h"

namespace syncer::types::fixture {

// Index id to sort value, for the keys that the batch puts and for those it deletes; the later
// operation on a key decides. `operations` counts every operation on the object's entries.
struct Entries {
  std::map<std::string, std::string> put;
  std::map<std::string, std::string> deleted;
  std::size_t operations = 0;
};

// The sort value is taken to be `sort_size` bytes long.
inline Entries EntriesOf(db::WriteBatch& batch, const std::string& object_id,
                         std::size_t sort_size = 8) {
  struct Collector : leveldb::WriteBatch::Handler {
    std::vector<std::pair<std::string, bool>> operations;
    void Put(const leveldb::Slice& key, const leveldb::Slice&) override {
      operations.emplace_back(key.ToString(), true);
    }
    void Delete(const leveldb::Slice& key) override {
      operations.emplace_back(key.ToString(), false);
    }
  } collector;
  EXPECT_TRUE(batch.rep()->Iterate(&collector).ok());

  Entries entries;
  const std::string prefix = "index/";
  const std::string suffix = "#" + object_id;
  for (const auto& [key, put] : collector.operations) {
    if (!key.starts_with(prefix) || !key.ends_with(suffix)) continue;
    if (key.size() < prefix.size() + 1 + sort_size + suffix.size()) continue;
    ++entries.operations;
    const std::size_t sort_start = key.size() - suffix.size() - sort_size;
    const std::string index_id = key.substr(prefix.size(), sort_start - 1 - prefix.size());
    const std::string sort = key.substr(sort_start, sort_size);
    (put ? entries.deleted : entries.put).erase(index_id);
    (put ? entries.put : entries.deleted)[index_id] = sort;
  }
  return entries;
}

// The index ids of a map of entries, in order.
inline std::vector<std::string> IdsOf(const std::map<std::string, std::string>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.first);
  return ids;
}

inline std::string Descending(std::int64_t value) {
  std::string bytes;
  EncodeIndexValue(&bytes, true, static_cast<std::uint64_t>(value));
  return bytes;
}

inline std::string Ascending(std::int64_t value) {
  std::string bytes;
  EncodeIndexValue(&bytes, false, static_cast<std::uint64_t>(value));
  return bytes;
}

}  // namespace syncer::types::fixture
