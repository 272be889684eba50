// The handler of chat messages and comments: the message list of a thread, the messages that
// carry references, the messages of each annotation (comments on a section, replies to a
// message) and the reply chains of a thread, newest first.

#pragma once

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class Message : public KnownType<syncer::Message> {
 public:
  proto::id::Type type() const override { return proto::id::MESSAGE; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Type::Message& msg, bool remove,
                     Changes* changes) const override;
  void AddIndexChanges(const Type::Message& msg, Changes* changes) const override;
};

}  // namespace syncer::types
