// A real store in a temporary folder, with the checksums, local indexes and storage over it, for
// the tests of the kinds' hooks; and a way to see what a hook put into a batch.

#pragma once

#include <gtest/gtest.h>
#include <leveldb/write_batch.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/state/presence.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"

namespace syncer::test {

// The index entries that a batch leaves for one object: index id to sort value, for the keys it
// puts and for those it deletes. The sort value is taken to be `sort_size` bytes long.
struct Entries {
  std::map<std::string, std::string> put;
  std::map<std::string, std::string> deleted;
  std::size_t operations = 0;
};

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
    // The later operation on a key decides.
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

class StoreTest : public testing::Test {
 protected:
  static constexpr const char* USER_ID_ = "abcAE000001";

  StoreTest() {
    db::Options options;
    options.set_create_if_missing(true);
    const leveldb::Status status = db::Open(options, folder_ / "store", &db_);
    EXPECT_TRUE(status.ok()) << status.ToString();
    checksum_ = std::make_unique<Checksum>(db_.get());
    storage_ = std::make_unique<Storage>(db_.get(), checksum_.get(), &local_indexes_, &presence_);
  }

  bool Write(const google::protobuf::Message& object) {
    Changes changes(Changes::LOCAL);
    return storage_->Write(object, &changes);
  }
  bool Write(const std::vector<const google::protobuf::Message*>& objects) {
    Changes changes(Changes::LOCAL);
    return storage_->Write(objects, &changes);
  }
  bool Apply(db::WriteBatch& batch) { return db_->Write({}, &batch).ok(); }

  std::vector<std::string> List(const std::string& index_id) const {
    std::vector<std::string> ids;
    Index(db_.get()).Read(index_id, &ids);
    return ids;
  }

  const ::test::TempFolder folder_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<Checksum> checksum_;
  LocalIndexes local_indexes_{USER_ID_};
  Presence presence_{USER_ID_};
  std::unique_ptr<Storage> storage_;
};

}  // namespace syncer::test
