// The thread lists of the inbox, and the unread test that the thread member's handler shares.

#include "syncer/core/types/thread.h"

#include <string>

#include "syncer/core/checksum/checksum.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer::types {

namespace {

using proto::threads::ThreadEnum;

// Goes by class alone; channels are told apart by is_chat_channel() and have lists of their own.
bool IsChat(const syncer::Thread& thread) {
  return thread.thread_class() == ThreadEnum::TWO_PERSON_CHAT ||
         thread.thread_class() == ThreadEnum::GROUP_CHAT;
}

// Every inbox list is newest position first.
void UpdateInboxEntry(db::WriteBatch* batch, Changes* changes, const std::string& index_id,
                      const syncer::Thread& thread, std::int64_t sort, bool present) {
  // UpdateIndexEntry takes a flag for removal, so presence is negated. An absent thread has its
  // entry deleted instead of skipped, which is how a thread that is no longer starred, say, leaves
  // that list.
  UpdateIndexEntry(batch, changes, index_id, thread.id(), static_cast<std::uint64_t>(sort),
                   !present, /*descending=*/true);
}

void UpdateAffinityEntry(db::WriteBatch* batch, Changes* changes, const std::string& index_id,
                         const syncer::Thread& thread, bool present) {
  UpdateIndexEntry(batch, changes, index_id, thread.id(), thread.affinity(), !present);
}

}  // namespace

// Any one of the conditions hides the thread. The level and the settings count only when present,
// so a thread without settings is not hidden by the default value of show_in_inbox.
bool IsThreadHidden(const syncer::Thread& thread) {
  return !thread.has_inbox_position() || thread.deleted() || thread.is_guest() ||
         (thread.has_notification_level() &&
          thread.notification_level() == proto::users::NotificationLevel::HIDDEN) ||
         (thread.has_notification_settings() && !thread.notification_settings().show_in_inbox());
}

bool IsThreadUnread(const syncer::Thread& thread, const syncer::ThreadMember& member) {
  const syncer::Thread::InboxRecord& record = thread.inbox_record();
  if (!record.has_max_visible_message_sequence()) return thread.unread_count() != 0;

  // The further of the two read positions counts. With the thread at 5 and the member at 8, a
  // newest visible message of 8 means read and one of 9 unread. A member with an empty id stands
  // for none, and leaves the thread's position to decide.
  std::int64_t seen = thread.seen_message_sequence();
  if (!member.id().empty() && member.seen_message_sequence() > seen) {
    seen = member.seen_message_sequence();
  }
  return seen < record.max_visible_message_sequence();
}

// Takes the result of the unread test from its caller, and writes or deletes both entries on every
// call, so a thread that has been read or hidden drops out of both lists.
void UpdateThreadUnreadIndexes(db::WriteBatch* batch, const syncer::Thread& thread, bool unread,
                               bool remove, Changes* changes) {
  const bool listed = !remove && !IsThreadHidden(thread) && unread;
  UpdateInboxEntry(batch, changes, "Thread/unread", thread, thread.inbox_position(), listed);
  UpdateInboxEntry(batch, changes, "Thread/messages/unread", thread, thread.inbox_position(),
                   listed && IsChat(thread));
}

void Thread::UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index*,
                           const std::string& user_id, const Message& msg, bool remove,
                           Changes* changes) const {
  const syncer::Thread& thread = Cast(msg);
  const bool hidden = IsThreadHidden(thread);
  const bool chat = IsChat(thread);

  // The signed-in user's member holds their own read position. A member that is not stored, or
  // is being written in this same batch, is read as the batch leaves it.
  syncer::ThreadMember member;
  if (!thread.member_id().empty()) {
    // If the load finds nothing, the member keeps its empty id, which IsThreadUnread takes as no
    // member.
    if (auto stored = storage->Load<syncer::ThreadMember>(thread.member_id())) member = *stored;
  }
  // Must precede the second write of Thread/messages/unread below, as the later operation on a key
  // wins within a batch. For a visible chat seen up to 4, with a newest visible sequence of 6 and
  // an unread_count of 0, this step enters it in both unread lists, and the later one takes it out
  // of Thread/messages/unread only.
  UpdateThreadUnreadIndexes(batch, thread, IsThreadUnread(thread, member), remove, changes);

  const bool inbox = !remove && !hidden;
  const std::int64_t position = thread.inbox_position();
  UpdateInboxEntry(batch, changes, "Thread/all", thread, position, inbox);
  UpdateInboxEntry(batch, changes, "Thread/teams/all", thread, position,
                   inbox && thread.teams_visible());
  UpdateInboxEntry(batch, changes, "Thread/starred", thread, position, inbox && thread.starred());
  UpdateInboxEntry(batch, changes, "Thread/private", thread, position, inbox && thread.personal());
  // Ordered by creation time, unlike its neighbours, and limited to documents whose author is
  // user_id.
  UpdateInboxEntry(
      batch, changes, "Thread/created", thread, thread.created_usec(),
      inbox && thread.author_id() == user_id && thread.thread_class() == ThreadEnum::DOCUMENT);
  UpdateInboxEntry(batch, changes, "Thread/channel/all", thread, position,
                   inbox && thread.is_chat_channel());
  UpdateInboxEntry(batch, changes, "Thread/messages/all", thread, position, inbox && chat);
  // After the unread step, so that a thread's own write leaves this entry by its unread count.
  UpdateInboxEntry(batch, changes, "Thread/messages/unread", thread, position,
                   inbox && chat && thread.unread_count() != 0);

  // Being hidden does not count here: a channel without an inbox position can still stand in the
  // affinity and workgroup lists.
  const bool live = !remove && !thread.deleted();
  UpdateAffinityEntry(batch, changes, "Thread/channel/affinity", thread,
                      live && thread.is_chat_channel());
  UpdateInboxEntry(batch, changes, "Thread/shared", thread, thread.member_added_usec(),
                   !remove && thread.shared_with_me());

  // A thread without an inbox position is ordered in its workgroups by the separate position it
  // carries for them.
  const std::int64_t workgroup_position =
      thread.has_inbox_position() ? position : thread.workgroup_inbox_position();
  for (const proto::threads::WorkgroupEntity& entity : thread.workgroup_entities()) {
    // An entity that is neither is left alone: its entries go with the old copy's remove pass.
    if (!entity.self_is_member() && !entity.allows_guests()) continue;
    // With is_guest() set, an entity that allows no guests has its entries deleted, even when
    // self_is_member() holds; without it, the same entity lists a live thread.
    const bool listed = live && !(thread.is_guest() && !entity.allows_guests());
    UpdateInboxEntry(batch, changes, "Thread/workgroup/" + entity.workgroup_id(), thread,
                     workgroup_position, listed);
    UpdateAffinityEntry(batch, changes, "Thread/channel/workgroup/" + entity.workgroup_id(), thread,
                        listed && thread.is_chat_channel());
  }
}

void Thread::AddIndexChanges(const Message& msg, Changes* changes) const {
  const syncer::Thread& thread = Cast(msg);
  const bool chat = IsChat(thread);
  const bool unread = thread.unread_count() > 0;
  // Here member says whether the thread belongs to the list; it is no ThreadMember.
  auto report = [&](const std::string& index_id, bool member) {
    if (member) changes->AddIndexEntry(index_id, thread.id(), /*in_place=*/true);
  };
  report("Thread/all", true);
  report("Thread/unread", unread);
  report("Thread/private", thread.personal());
  report("Thread/channel/all", thread.is_chat_channel());
  report("Thread/messages/all", chat);
  report("Thread/messages/unread", chat && unread);
  report("Thread/channel/affinity", thread.thread_class() == ThreadEnum::CHANNEL);
  report("Thread/shared", thread.shared_with_me());
  report("Thread/teams/all", thread.teams_visible());
  for (const proto::threads::WorkgroupEntity& entity : thread.workgroup_entities()) {
    if (!entity.self_is_member()) continue;
    report("Thread/workgroup/" + entity.workgroup_id(), true);
    report("Thread/channel/workgroup/" + entity.workgroup_id(), thread.is_chat_channel());
  }
}

void Thread::UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message&,
                                const std::string& temp_id, const std::string& server_id,
                                Changes* changes) const {
  // Moves the lists named after the thread, such as that of its messages, from the temporary id to
  // the server's.
  UpdateRelationIndexIds(Index(storage->db()), batch, temp_id, server_id,
                         {"Message", "ThreadMember", "InvitedThreadMember", "FolderObject/object"},
                         changes);
  // Moving the lists is not enough: a dirty message that still named the temporary id in thread_id
  // would be indexed under the old list at its next write.
  storage->ReplaceTempIdInDirtyObjects(
      batch, temp_id, server_id,
      {proto::id::MESSAGE, proto::id::DOCUMENT, proto::id::THREAD_MEMBER,
       proto::id::INVITED_THREAD_MEMBER, proto::id::FOLDER_OBJECT},
      {"thread_id", "root_id", "object_id"});
}

void Thread::UpdateLocalIndexes(const Message& msg, Storage*, LocalIndexes* indexes,
                                Changes* changes) const {
  const syncer::Thread& thread = Cast(msg);
  indexes->autocomplete().UpdateThread(thread, /*from_fragment=*/false);

  // Chats raise the same flag as signals do, and only when the number of unread chats differs
  // after the update.
  const std::int32_t unread_chats = indexes->UnreadChatsCount();
  indexes->UpdateUnreadChat(thread);
  if (indexes->UnreadChatsCount() != unread_chats) changes->set_unseen_signals_count_changed();
}

void Thread::InitializeLocalIndexesFromPayload(Storage*, LocalIndexes* indexes,
                                               const Payload& payload) const {
  // Only the unread chats are filled here; autocomplete is not fed, and no change is reported.
  for (const syncer::Thread& thread : payload.threads()) indexes->UpdateUnreadChat(thread);
}

void Thread::UpdateChecksum(db::WriteBatch* batch, const Message& msg, Checksum* checksum) const {
  Type::UpdateChecksum(batch, msg, checksum);
  const syncer::Thread& thread = Cast(msg);
  // The mark comes on top of the base step, with the thread's own id as the root id.
  if (thread.force_root_id_has_checksummed()) checksum->MarkRootIdChecksummed(thread.id(), batch);
}

}  // namespace syncer::types
