// The routines that handlers of several domains share: tombstoning an object's folder entries,
// the order key of a new entry, a user's member record in a parent, and when a thread's newest
// saved message was made. None of them logs; what cannot be read is skipped or counts as absent.

#include <cstddef>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/base/id.h"
#include "syncer/core/model/index.h"
#include "syncer/core/model/order.h"

namespace syncer {

bool Handlers::DeleteFolderObjectsOf(const std::string& object_id, Changes* changes,
                                     const std::string& deletion_id) {
  std::vector<FolderObject> entries;
  for (const std::string& id : ReadIndex("FolderObject/object/" + object_id)) {
    std::optional<FolderObject> entry = Load<FolderObject>(id, /*follow_temp_ids=*/true);
    if (!entry) continue;
    // An empty position takes the entry out of its folder's list.
    entry->set_position("");
    entry->set_deleted(true);
    if (!deletion_id.empty()) entry->set_deletion_id(deletion_id);
    MarkDirty(&*entry, {FolderObject::kPositionFieldNumber, FolderObject::kDeletedFieldNumber});
    entries.push_back(*std::move(entry));
  }
  std::vector<const google::protobuf::Message*> objects;
  for (const FolderObject& entry : entries) objects.push_back(&entry);
  return storage().Write(objects, changes);
}

std::string Handlers::FolderObjectPosition(const std::vector<std::string>& ids, bool at_end) const {
  if (ids.empty()) return Order::Generate("", "");
  // The folder lists the highest position first, so the last entry has the lowest.
  const std::optional<FolderObject> neighbour =
      Load<FolderObject>(at_end ? ids.back() : ids.front(), /*follow_temp_ids=*/true);
  if (!neighbour) return Order::Generate("", "");
  return at_end ? Order::Generate("", neighbour->position())
                : Order::Generate(neighbour->position(), "");
}

template <typename Member>
bool Handlers::FindMember(const std::string& index_prefix, const std::string& parent_id,
                          const std::string& user_id, Member* member) const {
  for (const std::string& id : ReadIndex(index_prefix + parent_id)) {
    std::optional<Member> candidate = Load<Member>(id, /*follow_temp_ids=*/true);
    if (candidate && candidate->user_id() == user_id) {
      *member = *std::move(candidate);
      return true;
    }
  }
  member->Clear();
  return false;
}

bool Handlers::FindThreadMember(const std::string& thread_id, const std::string& user_id,
                                ThreadMember* member) const {
  return FindMember("ThreadMember/", thread_id, user_id, member);
}

bool Handlers::FindFolderMember(const std::string& folder_id, const std::string& user_id,
                                FolderMember* member) const {
  return FindMember("FolderMember/", folder_id, user_id, member);
}

bool Handlers::FindWorkgroupMember(const std::string& workgroup_id, const std::string& user_id,
                                   WorkgroupMember* member) const {
  return FindMember("WorkgroupMember/", workgroup_id, user_id, member);
}

bool Handlers::FindCompanyMember(const std::string& company_id, const std::string& user_id,
                                 CompanyMember* member) const {
  return FindMember("CompanyMember/", company_id, user_id, member);
}

std::int64_t Handlers::NewestMessageUsec(const std::string& thread_id) const {
  // Unsaved messages gather at the end of the list, so the newest saved one is near it: read a
  // window from the end, and a wider one only while every id in it is temporary.
  const std::string index_id = "Message/" + thread_id;
  std::size_t examined = 0;
  for (std::size_t window = 16;; window *= 4) {
    std::vector<std::string> ids;
    db_->index()->ReadLast(index_id, window, &ids);
    for (std::size_t i = ids.size() - std::min(examined, ids.size()); i-- > 0;) {
      if (ID::IsTempId(ids[i])) continue;
      const std::optional<Message> message = Load<Message>(ids[i], /*follow_temp_ids=*/false);
      return message ? message->created_usec() : 0;
    }
    if (ids.size() < window) return 0;
    examined = ids.size();
  }
}

}  // namespace syncer
