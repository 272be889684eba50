// The users of a folder tree: those of a folder's member records and of its ancestors', for as
// far as each folder takes on its parent's members.

#include <optional>
#include <set>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/folder_walk.h"
#include "syncer/app/handlers/handlers.h"

namespace syncer {

void Handlers::CollectFolderMemberUserIds(const std::string& folder_id,
                                          std::set<std::string>* user_ids) const {
  FolderWalk walk;
  for (std::string id = folder_id; !id.empty() && walk.Enter(id);) {
    for (const std::string& member_id : ReadIndex("FolderMember/" + id)) {
      const std::optional<FolderMember> member =
          Load<FolderMember>(member_id, /*follow_temp_ids=*/true);
      if (member) user_ids->insert(member->user_id());
    }
    const std::optional<Folder> folder = Load<Folder>(id, /*follow_temp_ids=*/true);
    if (!folder || !folder->has_parent_id() ||
        folder->inherit_mode() != proto::folders::FolderEnum::INHERIT) {
      return;
    }
    id = folder->parent_id();
  }
}

}  // namespace syncer
