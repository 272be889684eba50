// Moving things between folders: an entry to another folder (with its subfolder, when it files
// one), an entry to another place in its folder, an entry out of its folder, a folder through the
// service, and the folders that the editor offers as targets of a move.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "proto/api.pb.h"
#include "proto/autocomplete.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/handlers/write_list.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/base/id.h"
#include "syncer/core/search/autocomplete.h"

namespace syncer {
namespace {

using proto::folders::FolderEnum;

// Where the special folders sort among the targets: before every plain folder.
constexpr double SPECIAL_FOLDER_BONUS_ = 100000;

// Whether `candidate` can take the folder `moved`: not the folder itself or one below it, not its
// current parent, and only a private folder for a folder of a workgroup.
bool AcceptsFolder(const Folder& candidate, const Folder& moved) {
  if (candidate.full_path().find(moved.full_path()) != std::string::npos) return false;
  if (moved.parent_id() == candidate.id()) return false;
  const bool in_workgroup = !moved.workgroup_id().empty() || moved.direct_workgroup_ids_size() > 0;
  return !in_workgroup || candidate.folder_type() == FolderEnum::PRIVATE;
}

// Recently updated and often used folders first; the user's personal and trash folders above all.
double TargetScore(const Folder& folder) {
  double score = static_cast<double>(folder.updated_usec()) / 1e16 + folder.affinity();
  if (folder.folder_class() == FolderEnum::PERSONAL || folder.folder_class() == FolderEnum::TRASH) {
    score += SPECIAL_FOLDER_BONUS_;
  }
  return score;
}

// The folders that the user can take an entry out of.
bool ReleasesEntries(FolderEnum::Class folder_class) {
  return folder_class == FolderEnum::STANDARD || folder_class == FolderEnum::DESKTOP ||
         folder_class == FolderEnum::ARCHIVE || folder_class == FolderEnum::PERSONAL ||
         folder_class == FolderEnum::COLLECTION;
}

bool IsTargetClass(FolderEnum::Class folder_class) {
  return folder_class == FolderEnum::STANDARD || folder_class == FolderEnum::PERSONAL ||
         folder_class == FolderEnum::TRASH;
}

}  // namespace

bool Handlers::MoveFolderObject(const proto::handlers::MoveFolderObject_Request& request,
                                proto::handlers::MoveFolderObject_Response*, Changes* changes) {
  std::shared_ptr<FolderObject> moved =
      Shared(Load<FolderObject>(request.folder_object_id(), /*follow_temp_ids=*/true));
  if (!moved) return false;
  // Only a folder can take the entry, and never the object that the entry files: that would put a
  // folder inside itself.
  const std::string& target = request.to_folder_id();
  if (ID::Type(target) != proto::id::FOLDER) return false;
  if (target == moved->folder_id()) return true;
  if (target == moved->id() || target == moved->object_id()) return false;
  const std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/false);
  if (!user) return false;

  WriteList objects;
  const std::string from_folder_id = moved->folder_id();
  moved->set_deleted(true);
  MarkDirty(moved.get(), {FolderObject::kDeletedFieldNumber});
  objects.Add(moved);

  const std::vector<std::string> target_ids = FolderEntryIds(target);
  const bool already_there = std::ranges::any_of(target_ids, [&](const std::string& id) {
    const std::optional<FolderObject> entry = Load<FolderObject>(id, /*follow_temp_ids=*/false);
    return entry && entry->object_id() == moved->object_id();
  });
  if (!already_there) {
    std::shared_ptr<FolderObject> entry =
        CreateFolderObject(target, moved->object_id(), proto::access::ThreadAccess::OWN);
    if (!entry) return false;
    entry->set_position(FolderObjectPosition(target_ids, request.at_end()));
    objects.Add(entry);
  }

  // A subfolder that lived where its entry was moves along; so does one that the personal
  // folder shows while it lives on the desktop.
  if (moved->object_type() == proto::folders::FolderObjectEnum::FOLDER) {
    std::shared_ptr<Folder> folder =
        Shared(Load<Folder>(moved->object_id(), /*follow_temp_ids=*/true));
    if (!folder) return false;
    if (folder->parent_id() == from_folder_id ||
        (folder->parent_id() == user->desktop_folder_id() &&
         from_folder_id == user->personal_folder_id())) {
      folder->set_parent_id(target);
      MarkDirty(folder.get(), {Folder::kParentIdFieldNumber});
      objects.Add(folder);
    }
  }
  return storage().Write(objects.objects(), changes);
}

bool Handlers::UpdateFolderObject(const proto::handlers::UpdateFolderObject_Request& request,
                                  proto::handlers::UpdateFolderObject_Response*, Changes* changes) {
  std::optional<FolderObject> entry =
      Load<FolderObject>(request.folder_object_id(), /*follow_temp_ids=*/true);
  if (!entry) return false;
  if (request.has_position()) {
    entry->set_position(request.position());
    MarkDirty(&*entry, {FolderObject::kPositionFieldNumber});
  }
  return storage().Write(*entry, changes);
}

bool Handlers::DeleteFolderObject(const proto::handlers::DeleteFolderObject_Request& request,
                                  proto::handlers::DeleteFolderObject_Response*, Changes* changes) {
  std::optional<FolderObject> entry =
      Load<FolderObject>(request.folder_object_id(), /*follow_temp_ids=*/true);
  if (!entry) return false;
  const std::optional<Folder> folder = Load<Folder>(entry->folder_id(), /*follow_temp_ids=*/true);
  if (!folder || !ReleasesEntries(folder->folder_class())) return false;
  entry->set_position("");
  entry->set_deleted(true);
  MarkDirty(&*entry, {FolderObject::kPositionFieldNumber, FolderObject::kDeletedFieldNumber});
  return storage().Write(*entry, changes);
}

bool Handlers::MoveFolder(const proto::handlers::MoveFolder_Request& request,
                          proto::handlers::MoveFolder_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::MoveFolderRequest move;
  move.set_folder_id(request.folder_id());
  move.set_new_parent_id(request.new_parent_id());
  move.set_current_folder_id(request.current_folder_id());
  move.set_action(request.action());
  proto::api::SyncerResponse response;
  const bool answered = context_->api()->MoveFolder(move, &response);
  return ApplyServiceResponse(answered, response);
}

bool Handlers::GetMoveTargetFolders(const proto::handlers::GetMoveTargetFolders_Request& request,
                                    proto::handlers::GetMoveTargetFolders_Response* response,
                                    Changes*) {
  std::optional<Folder> moved;
  if (!request.object_id().empty() && ID::Type(request.object_id()) == proto::id::FOLDER) {
    moved = Load<Folder>(request.object_id(), /*follow_temp_ids=*/true);
    if (!moved) return false;
    // Only a plain folder moves between folders.
    if (moved->folder_class() != FolderEnum::STANDARD) return true;
  }

  autocomplete::Results results;
  db_->autocomplete()->AutocompleteQuery("", &results, autocomplete::FOLDER, /*limit=*/-1);
  std::vector<std::pair<double, std::string>> targets;
  if (results.results_size() > 0) {
    for (const autocomplete::Results::Result::Entry& found : results.results(0).entries()) {
      if (found.id() == request.from_folder_id()) continue;
      Folder candidate;
      if (!db_->LoadObject(found.id(), &candidate, /*follow_temp_ids=*/false) ||
          candidate.inaccessible()) {
        continue;
      }
      if (moved && !AcceptsFolder(candidate, *moved)) continue;
      const double score = TargetScore(candidate);
      if (IsTargetClass(candidate.folder_class()) && score > 0) {
        targets.emplace_back(score, candidate.id());
      }
    }
  }
  // Best first; of equal scores, the greater id.
  std::ranges::sort(targets, std::greater<>());
  for (auto& [score, id] : targets) response->add_folder_ids(std::move(id));
  return true;
}

}  // namespace syncer
