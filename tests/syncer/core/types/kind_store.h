// A store in a temporary folder whose index entries are written the way the write path runs a
// kind's index hook: the pass that removes what the previous copy of the object had, then the
// object's own pass, in one batch that is then applied. Lists are read back in key order.

#pragma once

#include <google/protobuf/message.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "proto/id.pb.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/type.h"
#include "tests/support/files.h"
#include "tests/support/text_proto.h"

namespace syncer::types::test {

// A server id of the kind, numbered so that ids sort by `n`.
std::string Id(proto::id::Type kind, int n);

// An object of the kind, numbered `n`, with the fields of the text.
template <typename T>
T Object(proto::id::Type kind, int n, const std::string& fields = "") {
  T object = ::test::Parse<T>(fields);
  object.set_id(Id(kind, n));
  return object;
}

// The expected content of a list that holds `id` or nothing.
inline std::vector<std::string> IdIf(bool listed, const std::string& id) {
  return listed ? std::vector<std::string>{id} : std::vector<std::string>{};
}

class KindStore {
 public:
  KindStore();

  // Writes the object's entries over those of the copy last written under its id.
  void Write(const Type& handler, const google::protobuf::Message& object);
  std::vector<std::string> List(const std::string& index_id) const;

  db::DB* db() const { return db_.get(); }
  Changes& changes() { return changes_; }

 private:
  ::test::TempFolder folder_;
  std::unique_ptr<db::DB> db_;
  Changes changes_{Changes::LOCAL};
  std::map<std::string, std::unique_ptr<google::protobuf::Message>> stored_;
};

// The lists that the kind's AddIndexChanges reports for the object, each with the object's id.
std::vector<std::string> ReportedLists(const Type& handler, const google::protobuf::Message& object);

}  // namespace syncer::types::test
