// The reads of the store that take no lock. Storage is the one implementation; the code that
// stands below Storage (the checksums, the local indexes) is given this instead.
//
// Point reads see the latest state, and inside a write of the calling thread's also that write's
// own puts and deletes. Scans read from a snapshot of their own. All are thread-safe, and none
// fails loudly: what cannot be read counts as not stored.

#pragma once

#include <google/protobuf/message.h>
#include <leveldb/slice.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "proto/id.pb.h"

namespace syncer {

namespace db {
class DB;
class Snapshot;
}  // namespace db
class Payload;
class Type;

class StoreReader {
 public:
  using Message = google::protobuf::Message;

  // Fills `message` with the object stored under `id`, and with `follow_temp_ids` also under the
  // server id that has replaced a temporary one. False, leaving `message` unspecified, when none
  // is stored, when what is stored does not parse (damage, which the store reports), when `message`
  // is not of the id's kind's class, for navigation and cell ids, and for ids of no valid form.
  virtual bool Read(const leveldb::Slice& id, Message* message, bool follow_temp_ids) const = 0;

  // The typed read that every caller uses: an id of another kind is not stored.
  template <typename T>
  std::optional<T> Load(const leveldb::Slice& id, bool follow_temp_ids = false) const {
    std::optional<T> object(std::in_place);
    if (!Read(id, &*object, follow_temp_ids)) object.reset();
    return object;
  }

  // Whether an object is stored under the temporary id itself.
  virtual bool HasTempObject(const leveldb::Slice& id) const = 0;

  // Every stored object of a kind, deleted ones too, in id order, but for those that do not parse,
  // as Read. Not for cells.
  virtual void ReadType(proto::id::Type kind,
                        const std::function<void(const leveldb::Slice& id, const Message& object)>&
                            callback) const = 0;
  // The same, appended to the payload's field of that kind.
  virtual void LoadType(proto::id::Type kind, Payload* payload) const = 0;
  // Every object whose id begins with `prefix`, of a kind with a class, that parses completely.
  virtual void ReadAllObjects(
      const std::function<void(const Type& handler, const leveldb::Slice& id,
                               const Message& object)>& callback,
      const std::string& prefix) const = 0;

  // The ids with a "dirty/" marker, in order. A null snapshot means one of the call's own.
  virtual void ForEachDirtyId(
      const db::Snapshot* snapshot,
      const std::function<void(const leveldb::Slice& id)>& callback) const = 0;
  // The (thread id, row id) of every chunk with a "dchunk/" marker.
  virtual void ForEachDirtyChunk(
      const db::Snapshot* snapshot,
      const std::function<void(const leveldb::Slice& thread_id, const leveldb::Slice& row_id)>&
          callback) const = 0;
  // The root ids of every dirty object and chunk.
  virtual std::set<std::string> GetDirtyRootIds() const = 0;

  // The store itself, for the reads of other families.
  virtual db::DB* db() const = 0;

 protected:
  ~StoreReader() = default;
};

}  // namespace syncer
