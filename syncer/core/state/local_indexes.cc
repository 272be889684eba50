// The held lists, the unread chats and the lookup maps of LocalIndexes.

#include "syncer/core/state/local_indexes.h"

#include "proto/threads-common.pb.h"
#include "proto/users-common.pb.h"
#include "syncer/core/model/changes.h"

namespace syncer {

namespace {

// Copies the value out, so that callers can release the lock afterwards. On a miss `value` is left
// as it was. The caller must hold the lock.
template <typename Map>
bool Find(const Map& map, const std::string& key, std::string* value) {
  const auto found = map.find(key);
  if (found == map.end()) return false;
  *value = found->second;
  return true;
}

bool IsChat(const Thread& thread) {
  return thread.thread_class() == proto::threads::ThreadEnum::TWO_PERSON_CHAT ||
         thread.thread_class() == proto::threads::ThreadEnum::GROUP_CHAT;
}

// A thread needs an inbox position, and must be neither deleted nor a guest's nor set to HIDDEN.
// After that only explicit settings can keep it out: without any it counts as shown, whatever
// `show_in_inbox` would return by default.
bool IsShownInInbox(const Thread& thread) {
  if (!thread.has_inbox_position() || thread.deleted() || thread.is_guest()) return false;
  if (thread.has_notification_level() &&
      thread.notification_level() == proto::users::NotificationLevel::HIDDEN) {
    return false;
  }
  return !thread.has_notification_settings() || thread.notification_settings().show_in_inbox();
}

}  // namespace

LocalIndexes::LocalIndexes(const std::string& user_id)
    : user_id_(user_id), autocomplete_(user_id) {}

// Returns false and leaves `ids` alone if no such list is held. A list that is held but empty
// returns true.
bool LocalIndexes::GetIndex(const std::string& index_id, Ids* ids) const {
  std::shared_ptr<const Ids> held;
  {
    const Lock lock(&lock_);
    // This comes before the lookup, so that a list held anew by the call is the one found.
    if (index_id == UNREAD_SIGNALS_) HoldUnreadSignalsIfChanged();
    const auto found = indexes_.find(index_id);
    if (found == indexes_.end()) return false;
    // Sharing ownership keeps this list alive even if SetIndex replaces it during the copy.
    held = found->second;
  }
  // The list is never changed once held, so the copy needs no lock.
  *ids = *held;
  return true;
}

// A null `ids` stands for an empty list, and a null `changes` means that nobody is told. The first
// list of an index is held and marked even if it is empty, as there is none to compare it with.
void LocalIndexes::SetIndex(const std::string& index_id, Changes* changes,
                            std::shared_ptr<const Ids> ids) {
  if (!ids) ids = std::make_shared<const Ids>();
  const Lock lock(&lock_);
  if (index_id == UNREAD_SIGNALS_) HoldUnreadSignalsIfChanged();
  const auto found = indexes_.find(index_id);
  // An unchanged list is not marked, so that the editor does not reload it.
  if (found != indexes_.end() && *found->second == *ids) return;
  // `index_id` is marked before the new list is held, but both happen under one lock, so GetIndex
  // cannot read between them.
  if (changes) changes->ReloadIndex(index_id);
  HoldIndex(index_id, std::move(ids));
}

// The caller must hold the lock. The pointer is replaced and the old list left untouched, which is
// what lets GetIndex copy without a lock.
void LocalIndexes::HoldIndex(const std::string& index_id, std::shared_ptr<const Ids> ids) {
  indexes_[index_id] = std::move(ids);
}

// Call it with each new state of a thread, since the counts follow from these sets alone. They
// count chats, not messages: a two-person chat with 5 unread messages adds 1 to both counts, a
// group chat adds 1 to the first only.
void LocalIndexes::UpdateUnreadChat(const Thread& thread) {
  const Lock lock(&lock_);
  // A thread that fails any of these tests leaves both sets, so one that is read, deleted or
  // hidden stops counting at once.
  if (thread.unread_count() < 1 || !IsChat(thread) || !IsShownInInbox(thread)) {
    unread_chat_ids_.erase(thread.id());
    unread_two_person_chat_ids_.erase(thread.id());
    return;
  }
  unread_chat_ids_.insert(thread.id());
  // A chat that stops being a two-person one while unread stays counted as one.
  if (thread.thread_class() == proto::threads::ThreadEnum::TWO_PERSON_CHAT) {
    unread_two_person_chat_ids_.insert(thread.id());
  }
}

std::int32_t LocalIndexes::UnreadChatsCount() const {
  const Lock lock(&lock_);
  return static_cast<std::int32_t>(unread_chat_ids_.size());
}

std::int32_t LocalIndexes::UnreadTwoPersonChatsCount() const {
  const Lock lock(&lock_);
  return static_cast<std::int32_t>(unread_two_person_chat_ids_.size());
}

bool LocalIndexes::GetDocumentThreadId(const std::string& document_id,
                                       std::string* thread_id) const {
  const Lock lock(&lock_);
  return Find(document_thread_ids_, document_id, thread_id);
}

void LocalIndexes::SetDocumentThreadId(const std::string& document_id,
                                       const std::string& thread_id) {
  const Lock lock(&lock_);
  // A later thread for the same document replaces the earlier one.
  document_thread_ids_[document_id] = thread_id;
}

bool LocalIndexes::GetWorkgroupMemberId(const std::string& user_id, std::string* member_id) const {
  const Lock lock(&lock_);
  return Find(workgroup_member_ids_, user_id, member_id);
}

// Holds one member id for each user, the latest given. A negative level removes the user just as
// deletion does; level 0 still counts as a member.
void LocalIndexes::UpdateWorkgroupMember(const WorkgroupMember& member) {
  const Lock lock(&lock_);
  if (member.deleted() || member.level() < 0) {
    workgroup_member_ids_.erase(member.user_id());
  } else {
    workgroup_member_ids_[member.user_id()] = member.id();
  }
}

bool LocalIndexes::IsCompanyMember(const std::string& user_id,
                                   const std::string& company_id) const {
  const Lock lock(&lock_);
  return company_members_.contains({user_id, company_id});
}

void LocalIndexes::UpdateCompanyMember(const CompanyMember& member) {
  const Lock lock(&lock_);
  // The user comes first and the company second, as in the lookup of IsCompanyMember. With both in
  // the key, a user can belong to several companies, and leaving one does not touch the others.
  std::pair<std::string, std::string> key(member.user_id(), member.company_id());
  if (member.deleted() || member.level() < 0) {
    company_members_.erase(key);
  } else {
    company_members_.insert(std::move(key));
  }
}

bool LocalIndexes::GetTempIdForRealId(const std::string& real_id, std::string* temp_id) const {
  const Lock lock(&lock_);
  return Find(temp_ids_by_real_id_, real_id, temp_id);
}

// Kept by real id, so a second temporary id for the same real one replaces the first.
void LocalIndexes::SetTempIdForRealId(const std::string& real_id, const std::string& temp_id) {
  const Lock lock(&lock_);
  temp_ids_by_real_id_[real_id] = temp_id;
}

}  // namespace syncer
