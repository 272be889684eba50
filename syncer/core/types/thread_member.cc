// The member and invitation lists of a thread, and the signed-in user's unread state, which
// their own member's read position decides.

#include "syncer/core/types/thread_member.h"

#include <optional>

#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/storage/storage.h"
#include "syncer/core/types/thread.h"

namespace syncer::types {

void ThreadMember::UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index*,
                                 const std::string&, const Message& msg, bool remove,
                                 Changes* changes) const {
  const syncer::ThreadMember& member = Cast(msg);

  // Only the member that the thread names is the signed-in user's: another person's read
  // position says nothing of whether the thread is unread here. The thread is read as this
  // write leaves it, so that a thread written with its member is judged by its new copy.
  const std::optional<syncer::Thread> thread = storage->Load<syncer::Thread>(member.thread_id());
  if (thread && !member.id().empty() && thread->member_id() == member.id()) {
    UpdateThreadUnreadIndexes(batch, *thread, IsThreadUnread(*thread, member), remove, changes);
  }

  const bool drop = remove || member.deleted() || member.disabled() || member.level() < 0;
  UpdateIndexEntry(batch, changes, "ThreadMember/" + member.thread_id(), member.id(), member.id(),
                   drop);
}

void ThreadMember::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::ThreadMember& member = Cast(msg);
  changes->AddIndexEntry("ThreadMember/" + member.thread_id(), member.id(), /*in_place=*/true);
}

void InvitedThreadMember::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                                        const Message& msg, bool remove, Changes* changes) const {
  const syncer::InvitedThreadMember& invitation = Cast(msg);
  // Removed and joined invitations are no longer pending.
  const bool drop = remove || invitation.deleted() || invitation.level() < 0;
  UpdateIndexEntry(batch, changes, "InvitedThreadMember/" + invitation.thread_id(), invitation.id(),
                   invitation.id(), drop);
}

void InvitedThreadMember::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::InvitedThreadMember& invitation = Cast(msg);
  changes->AddIndexEntry("InvitedThreadMember/" + invitation.thread_id(), invitation.id(),
                         /*in_place=*/true);
}

}  // namespace syncer::types
