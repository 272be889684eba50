// The handler of threads: the inbox lists ("Thread/all", "Thread/unread", the chat, channel,
// shared, starred and workgroup lists), the unread test, the move of a new thread's relation lists
// to its server id, its search entries and unread-chat count, and the checksummed-root marker.
//
// The three free functions serve the thread member's handler as well, since writing the signed-in
// user's member changes whether its thread is unread.

#pragma once

#include "proto/syncer.pb.h"
#include "syncer/core/types/known_type.h"

namespace syncer::types {

// Not in the inbox: no inbox position, deleted, a guest's, or hidden by its notification settings.
bool IsThreadHidden(const syncer::Thread& thread);
// Whether the user has not seen the last visible message, by the thread's and the member's read
// positions; without a visible sequence, whether the thread counts any unread message.
bool IsThreadUnread(const syncer::Thread& thread, const syncer::ThreadMember& member);
// Puts or deletes "Thread/unread" and "Thread/messages/unread" for the given unread state.
void UpdateThreadUnreadIndexes(db::WriteBatch* batch, const syncer::Thread& thread, bool unread,
                               bool remove, Changes* changes);

class Thread : public KnownType<syncer::Thread> {
 public:
  proto::id::Type type() const override { return proto::id::THREAD; }

  void UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index* index,
                     const std::string& user_id, const Message& msg, bool remove,
                     Changes* changes) const override;
  void UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message& stored,
                          const std::string& temp_id, const std::string& server_id,
                          Changes* changes) const override;
  void UpdateLocalIndexes(const Message& msg, Storage* storage, LocalIndexes* indexes,
                          Changes* changes) const override;
  void InitializeLocalIndexesFromPayload(Storage* storage, LocalIndexes* indexes,
                                         const Payload& payload) const override;
  void AddIndexChanges(const Message& msg, Changes* changes) const override;
  void UpdateChecksum(db::WriteBatch* batch, const Message& msg, Checksum* checksum) const override;
};

}  // namespace syncer::types
