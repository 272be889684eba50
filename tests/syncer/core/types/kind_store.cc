#include "tests/syncer/core/types/kind_store.h"

#include <gtest/gtest.h>

#include "syncer/core/base/id.h"
#include "syncer/core/model/index.h"

namespace syncer::types::test {

std::string Id(proto::id::Type kind, int n) {
  char digits[7];
  std::snprintf(digits, sizeof digits, "%06d", n);
  return std::string("abcA") + ID::CharFromType(kind).value() + digits;
}

KindStore::KindStore() {
  db::Options options;
  options.set_create_if_missing(true);
  EXPECT_TRUE(db::Open(options, folder_ / "store", &db_).ok());
}

void KindStore::Write(const Type& handler, const google::protobuf::Message& object) {
  db::WriteBatch batch;
  const std::string id = handler.id(object);
  std::unique_ptr<google::protobuf::Message>& stored = stored_[id];
  if (stored) handler.UpdateIndexes(&batch, nullptr, nullptr, "", *stored, true, &changes_);
  handler.UpdateIndexes(&batch, nullptr, nullptr, "", object, false, &changes_);
  EXPECT_TRUE(db_->Write(db::WriteOptions(), &batch).ok());
  stored.reset(object.New());
  stored->CopyFrom(object);
}

std::vector<std::string> KindStore::List(const std::string& index_id) const {
  std::vector<std::string> ids;
  Index(db_.get()).Read(index_id, &ids);
  return ids;
}

std::vector<std::string> ReportedLists(const Type& handler,
                                       const google::protobuf::Message& object) {
  Changes changes(Changes::LOCAL);
  handler.AddIndexChanges(object, &changes);
  ChangesData data;
  changes.Serialize(&data);
  std::vector<std::string> lists;
  for (const auto& index : data.indexes()) {
    EXPECT_EQ(index.ids_size(), 1) << index.index_id();
    EXPECT_TRUE(index.in_place()) << index.index_id();
    lists.push_back(index.index_id());
  }
  return lists;
}

}  // namespace syncer::types::test
