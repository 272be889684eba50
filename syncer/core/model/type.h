// The per-kind handler of stored objects. Every object of the replica is a generated message, and
// its kind is a proto::id::Type that its id also tells. Through a Type the store, the checksums,
// the change sets and the database treat an object without knowing its class:
//
//  - it reads the fields that every stored object shares: id 1, sequence 2, deleted 3, dirty 4,
//    pending 5, temp_id 100 (17 for a section), root_id 102, part_checksum 103, modality 104,
//    is_guest 105, overlay_sequence 115;
//  - it makes an empty message of its kind;
//  - it carries the kind's hooks, which the store runs when it writes, overwrites, renames or
//    tombstones an object, and the database when it loads the replica.
//
// A hook never writes on its own: it adds to the caller's batch, records in the caller's Changes
// and updates the in-memory indexes. It evaluates its entries by the same rules with `remove` set
// and clear, and reports no failure: a related object that cannot be read counts as absent. The
// store, local indexes, checksums and changes that a hook is given are never null, but for the
// changes of InitializeLocalIndexes.
//
// Handlers hold no state and are made per use, by Get or ForMessage; any thread may use its own.
// The kinds themselves stand above the store, in syncer/core/types/.

#pragma once

#include <google/protobuf/message.h>
#include <leveldb/slice.h>

#include <cstdint>
#include <memory>
#include <string>

#include "proto/id.pb.h"

namespace syncer {

namespace db {
class WriteBatch;
}
class Changes;
class Checksum;
class Index;
class LocalIndexes;
class Payload;
class Storage;

class Type {
 public:
  using Message = google::protobuf::Message;

  // Never null. A number without a class of its own, 85 (an id of no form) and numbers outside the
  // enum give a handler that keeps the number and reads the shared fields by reflection.
  static std::unique_ptr<Type> Get(proto::id::Type type);
  static std::unique_ptr<Type> Get(const leveldb::Slice& id);
  // For a message whose class the caller does not know: by its id, and for an id shorter than six
  // bytes a handler of kind -1.
  static std::unique_ptr<Type> ForMessage(const Message& message);

  virtual ~Type() = default;

  // The shared fields. An unset field reads as its default.
  virtual std::string id(const Message& msg) const;
  virtual std::int64_t sequence(const Message& msg) const;
  virtual std::int64_t overlay_sequence(const Message& msg) const;
  virtual bool deleted(const Message& msg) const;
  virtual std::string temp_id(const Message& msg) const;
  // The object's own id when it names no root.
  virtual std::string root_id(const Message& msg) const;
  virtual std::uint64_t part_checksum(const Message& msg) const;
  virtual std::uint64_t modality(const Message& msg) const;
  virtual bool is_guest(const Message& msg) const;
  // Whether the lists of locally changed, or claimed, field numbers hold anything.
  virtual bool dirty(const Message& msg) const;
  virtual bool pending(const Message& msg) const;

  virtual proto::id::Type type() const = 0;
  // An empty message of the kind, or null for a kind without a class.
  virtual std::unique_ptr<Message> New() const;
  // Whether `msg` is of this kind's class; any message for a kind without one. An object whose id
  // names another kind's class is never stored or read, since its id decides the hooks that run.
  bool Holds(const Message& msg) const {
    return descriptor() == nullptr || descriptor() == msg.GetDescriptor();
  }

  // The hooks. Type's own do nothing, except the two checksum hooks and the start-up from a
  // payload, which rebuilds from the store.

  // Puts the index entries that the object calls for, and deletes those that no longer apply; with
  // `remove`, deletes every entry that it would have. `user_id` is the signed-in user's.
  virtual void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                             const std::string& user_id, const Message& msg, bool remove,
                             Changes* changes) const;
  // References the parcels that the object holds, or with `remove` releases them.
  virtual void UpdateParcels(db::WriteBatch* batch, Storage* storage, const Message& msg,
                             bool remove, Changes* changes) const;
  // Once the service has named an object made under `temp_id`, rewrites what refers to the
  // temporary id. `stored` is the copy that was stored under it.
  virtual void UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message& stored,
                                  const std::string& temp_id, const std::string& server_id,
                                  Changes* changes) const;
  // Brings the in-memory indexes up to date for one written object.
  virtual void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                                  Changes* changes) const;
  // Rebuilds the kind's part of the in-memory indexes from the store. `changes` may be null.
  virtual void InitializeLocalIndexes(Storage* storage, LocalIndexes* indexes,
                                      Changes* changes) const;
  // The same at start-up, from the objects that the database loaded; by default from the store.
  virtual void InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                                 const Payload& payload) const;
  // Records the lists that the object belongs to, in place, so that the editor learns them with it.
  virtual void AddIndexChanges(const Message& msg, Changes* changes) const;
  // Folds a clean object into the stored checksums.
  virtual void UpdateChecksum(db::WriteBatch* batch, const Message& msg, Checksum* checksum) const;
  // Sets part_checksum and modality to 666, so that the next comparison with the service fetches
  // the object again.
  virtual void InvalidateChecksum(Message* msg) const;

  // The value that marks a checksum as invalidated locally.
  static constexpr std::uint64_t INVALID_CHECKSUM_ = 666;

 protected:
  // The class of the kind's messages, or null.
  virtual const google::protobuf::Descriptor* descriptor() const { return nullptr; }
};

}  // namespace syncer
