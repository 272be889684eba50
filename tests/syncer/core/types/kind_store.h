// A real store in a temporary folder, with its checksums, local indexes and presence, for the tests
// of the kinds' hooks: objects go through the store's write path, or a hook's own batch is applied
// as it stands, and the lists come back from the stored index entries or from the local indexes.

#pragma once

#include <google/protobuf/message.h>

#include <memory>
#include <string>
#include <vector>

#include "proto/id.pb.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/type.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/state/presence.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/text_proto.h"

namespace syncer::types::fixture {

using Ids = std::vector<std::string>;

// A server id of the kind, numbered so that ids sort by `n`.
std::string Id(proto::id::Type kind, int n);
// The signed-in user of every KindStore.
inline const std::string SELF_ = Id(proto::id::USER, 0);

// An object of the kind, numbered `n`, with the fields of the text. Unless they say otherwise, it
// is a clean copy from the service, which the checksums account.
template <typename T>
T Object(proto::id::Type kind, int n, const std::string& fields = "") {
  T object = ::test::Parse<T>(fields);
  object.set_id(Id(kind, n));
  if (!object.has_sequence()) object.set_sequence(1);
  if (!object.has_part_checksum()) object.set_part_checksum(1);
  return object;
}

// The same for a kind that the test names by number, under the id given.
std::unique_ptr<google::protobuf::Message> ObjectOfKind(proto::id::Type kind, const std::string& id,
                                                        const std::string& fields = "");

// The expected content of a list that holds `id` or nothing.
inline Ids IdIf(bool listed, const std::string& id) { return listed ? Ids{id} : Ids{}; }

class KindStore {
 public:
  KindStore();

  // One write of the store, which must succeed; its change set.
  Changes Write(const google::protobuf::Message& object);
  Changes Write(const std::vector<const google::protobuf::Message*>& objects);
  // Applies a batch that a hook was given, which must succeed.
  void Apply(db::WriteBatch& batch);
  // The stored list, in key order.
  Ids List(const std::string& index_id) const;
  // The list that the local indexes hold; empty when none is held.
  Ids Held(const std::string& index_id) const;
  bool HasKey(const std::string& key) const;

  db::DB* db() const { return db_.get(); }
  Checksum& checksum() { return *checksum_; }
  Storage& storage() { return *storage_; }
  LocalIndexes& indexes() { return *indexes_; }

 private:
  ::test::TempFolder folder_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<Checksum> checksum_;
  std::unique_ptr<LocalIndexes> indexes_;
  std::unique_ptr<Presence> presence_;
  std::unique_ptr<Storage> storage_;
};

// The lists that the kind's AddIndexChanges reports for the object, in name order. Each must hold
// the object's id alone, in place.
Ids ReportedLists(const Type& handler, const google::protobuf::Message& object);
// Whether the change set tells the editor to reload or update the list.
bool Reports(const Changes& changes, const std::string& index_id);

}  // namespace syncer::types::fixture
