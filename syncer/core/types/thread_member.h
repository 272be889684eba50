// The handlers of a thread's members and of its pending invitations, each listed by id under its
// thread. Writing the signed-in user's own member also recomputes whether the thread is unread.

#pragma once

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

class ThreadMember : public KnownType<syncer::ThreadMember> {
 public:
  proto::id::Type type() const override { return proto::id::THREAD_MEMBER; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

class InvitedThreadMember : public KnownType<syncer::InvitedThreadMember> {
 public:
  proto::id::Type type() const override { return proto::id::INVITED_THREAD_MEMBER; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
};

}  // namespace syncer::types
