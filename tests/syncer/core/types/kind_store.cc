/*
 * Builds ids and objects for the tests of the kinds and runs them through a real store. Write
 * takes the storage path and returns the change set it produced, while Apply hands a batch
 * straight to the database. List reads the index entries in the database and Held reads the
 * in-memory local indexes, so a test picks the side it wants to check. A failed step is recorded
 * as a test failure and the helper still returns.
 */
#include "tests/syncer/core/types/kind_store.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "syncer/core/base/id.h"
#include "syncer/core/model/index.h"

namespace syncer::types::fixture {

std::string Id(proto::id::Type kind, int n) {
  // Six digits and the terminating null. A number above 999999 is cut to its first six digits, so
  // 1000000 would give "100000" and share the id of 100000.
  char digits[7];
  std::snprintf(digits, sizeof digits, "%06d", n);
  return std::string("abcA") + ID::CharFromType(kind).value() + digits;
}

std::unique_ptr<google::protobuf::Message> ObjectOfKind(proto::id::Type kind, const std::string& id,
                                                        const std::string& fields) {
  std::unique_ptr<google::protobuf::Message> object = Type::Get(kind)->New();
  google::protobuf::TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  // The text must not set id, sequence or part_checksum again, since the text parser refuses a
  // singular field given twice.
  EXPECT_TRUE(parser.ParseFromString("id: '" + id + "' sequence: 1 part_checksum: 1 " + fields,
                                     object.get()))
      << fields;
  return object;
}

KindStore::KindStore() {
  db::Options options;
  options.set_create_if_missing(true);
  // The database comes first because the checksum and the storage take raw pointers to it. The
  // members are declared in the same order, so the storage is destroyed before everything it
  // points to.
  EXPECT_TRUE(db::Open(options, folder_ / "store", &db_).ok());
  checksum_ = std::make_unique<Checksum>(db_.get());
  indexes_ = std::make_unique<LocalIndexes>(SELF_);
  presence_ = std::make_unique<Presence>(SELF_);
  storage_ = std::make_unique<Storage>(db_.get(), checksum_.get(), indexes_.get(), presence_.get());
}

Changes KindStore::Write(const google::protobuf::Message& object) {
  return Write(std::vector<const google::protobuf::Message*>{&object});
}

Changes KindStore::Write(const std::vector<const google::protobuf::Message*>& objects) {
  Changes changes(Changes::LOCAL);
  EXPECT_TRUE(storage_->Write(objects, &changes));
  return changes;
}

void KindStore::Apply(db::WriteBatch& batch) {
  EXPECT_TRUE(db_->Write(db::WriteOptions(), &batch).ok());
}

Ids KindStore::List(const std::string& index_id) const {
  Ids ids;
  Index(db_.get()).Read(index_id, &ids);
  return ids;
}

Ids KindStore::Held(const std::string& index_id) const {
  Ids ids;
  indexes_->GetIndex(index_id, &ids);
  return ids;
}

bool KindStore::HasKey(const std::string& key) const {
  std::string value;
  return db::GetThrough(*db_, nullptr, key, &value).ok();
}

Ids ReportedLists(const Type& handler, const google::protobuf::Message& object) {
  Changes changes(Changes::LOCAL);
  handler.AddIndexChanges(object, &changes);
  ChangesData data;
  changes.Serialize(&data);
  Ids lists;
  for (const auto& index : data.indexes()) {
    // The expectations do not stop the loop, so the list is returned whole even when an entry
    // fails them.
    EXPECT_EQ(index.ids_size(), 1) << index.index_id();
    EXPECT_TRUE(index.in_place()) << index.index_id();
    lists.push_back(index.index_id());
  }
  return lists;
}

bool Reports(const Changes& changes, const std::string& index_id) {
  ChangesData data;
  changes.Serialize(&data);
  for (const auto& index : data.indexes()) {
    if (index.index_id() == index_id) return true;
  }
  return false;
}

}  // namespace syncer::types::fixture
