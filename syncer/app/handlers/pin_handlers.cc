// Pins: starring and unstarring threads and folders, moving them to the shortcuts folder during
// onboarding, and showing or hiding them in the sidebar. Each moves or changes the object's entry
// in one of the user's special folders.

#include <set>
#include <string>
#include <vector>

#include "syncer/app/handlers/folder_walk.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/metric_arguments.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/handlers/write_list.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/id.h"
#include "syncer/core/model/order.h"

namespace syncer {
namespace {

using proto::folders::FolderObjectEnum;

constexpr auto OWN = proto::access::ThreadAccess::OWN;

// The kinds that a folder can hold.
bool CanBeFiled(const std::string& object_id) {
  const proto::id::Type kind = ID::Type(object_id);
  return kind == proto::id::THREAD || kind == proto::id::FOLDER || kind == proto::id::CONTACT;
}

// A pin metric names a thread as one, and anything else as a folder.
void RecordPinMetric(Metrics* metrics, const char* thread_name, const char* folder_name,
                     const std::string& object_id) {
  if (ID::Type(object_id) == proto::id::THREAD) {
    metrics->RecordMetric(thread_name, {{"thread_id", object_id}});
  } else {
    metrics->RecordMetric(folder_name, {{"folder_id", object_id}});
  }
}

// Takes an entry out of its folder's list and deletes it.
void Unfile(FolderObject* entry) {
  entry->set_position("");
  entry->set_deleted(true);
  entry->add_dirty(FolderObject::kPositionFieldNumber);
  entry->add_dirty(FolderObject::kDeletedFieldNumber);
}

}  // namespace

bool Handlers::FindFolderObjectInTree(const std::string& object_id, const std::string& folder_id,
                                      FolderObject* entry,
                                      std::vector<std::string>* entry_ids) const {
  // Depth first: a collection is searched where its entry stands, before the entries after it.
  struct Level {
    std::vector<std::string> ids;
    std::size_t next = 0;
  };
  FolderWalk walk;
  walk.Enter(folder_id);
  std::vector<Level> levels;
  levels.push_back({FolderEntryIds(folder_id)});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.ids.size()) {
      levels.pop_back();
      continue;
    }
    std::optional<FolderObject> candidate =
        Load<FolderObject>(level.ids[level.next++], /*follow_temp_ids=*/true);
    if (!candidate) continue;
    *entry = *std::move(candidate);
    if (entry->object_id() == object_id) {
      *entry_ids = std::move(level.ids);
      return true;
    }
    if (entry->object_type() != FolderObjectEnum::FOLDER) continue;
    const std::optional<Folder> folder = Load<Folder>(entry->object_id(), /*follow_temp_ids=*/true);
    if (folder && folder->folder_class() == proto::folders::FolderEnum::COLLECTION &&
        walk.Enter(folder->id())) {
      levels.push_back({FolderEntryIds(folder->id())});
    }
  }
  return false;
}

bool Handlers::Pin(const proto::handlers::Pin_Request& request, proto::handlers::Pin_Response*,
                   Changes* changes) {
  const std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/false);
  if (!user || user->starred_folder_id().empty()) return false;
  if (request.shortcut() && user->shortcuts_folder_id().empty()) return false;
  const std::string& object_id = request.object_id();
  const bool pin = request.starred();
  // Nothing can be starred that no folder can hold, nor into anything but a folder; test both
  // before anything is written.
  if (pin && !CanBeFiled(object_id)) return false;
  if (pin && request.has_collection_id() &&
      ID::Type(request.collection_id()) != proto::id::FOLDER) {
    return false;
  }

  if (ID::Type(object_id) == proto::id::THREAD) {
    // The thread's own flag, which the service derives again and so is not sent.
    std::optional<Thread> thread = Load<Thread>(object_id, /*follow_temp_ids=*/true);
    if (thread) {
      thread->set_starred(pin);
      if (!storage().Write(*thread, changes)) return false;
    }
  }

  // An object is starred once: its entry in either tree gives way.
  FolderObject entry;
  std::vector<std::string> entry_ids;
  const bool found =
      (!user->shortcuts_folder_id().empty() &&
       FindFolderObjectInTree(object_id, user->shortcuts_folder_id(), &entry, &entry_ids)) ||
      FindFolderObjectInTree(object_id, user->starred_folder_id(), &entry, &entry_ids);
  if (found) {
    Unfile(&entry);
    if (!pin) RecordPinMetric(metrics_, "unstar_thread", "unstar_folder", object_id);
    if (!storage().Write(entry, changes)) return false;
  }
  if (!pin) return found;

  const std::string& target = request.has_collection_id() ? request.collection_id()
                              : request.shortcut()        ? user->shortcuts_folder_id()
                                                          : user->starred_folder_id();
  std::shared_ptr<FolderObject> starred = CreateFolderObject(target, object_id, OWN);
  starred->set_position(FolderObjectPosition(FolderEntryIds(target), request.at_end()));
  RecordPinMetric(metrics_, "star_thread", "star_folder", object_id);
  return storage().Write(*starred, changes);
}

bool Handlers::NuxPinShortcuts(const proto::handlers::NuxPinShortcuts_Request& request,
                               proto::handlers::NuxPinShortcuts_Response*, Changes* changes) {
  const std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/false);
  if (!user || user->shortcuts_folder_id().empty()) return false;
  // One object of a kind that no folder holds fails the call before anything is unstarred.
  for (const std::string& id : request.object_ids()) {
    if (!CanBeFiled(id)) return false;
  }

  const std::set<std::string> requested(request.object_ids().begin(), request.object_ids().end());
  for (const std::string& id : FolderEntryIds(user->starred_folder_id())) {
    std::optional<FolderObject> entry = Load<FolderObject>(id, /*follow_temp_ids=*/true);
    if (!entry) return false;
    if (!requested.contains(entry->object_id())) continue;
    Unfile(&*entry);
    RecordPinMetric(metrics_, "unstar_thread", "unstar_folder", entry->object_id());
    if (!storage().Write(*entry, changes)) return false;
  }

  // After the folder's last entry, each below the one before, so they keep the request's order.
  const std::string& shortcuts_id = user->shortcuts_folder_id();
  std::string position = FolderObjectPosition(FolderEntryIds(shortcuts_id), /*at_end=*/true);
  WriteList shortcuts;
  for (const std::string& id : request.object_ids()) {
    std::shared_ptr<FolderObject> entry = CreateFolderObject(shortcuts_id, id, OWN);
    entry->set_position(position);
    shortcuts.Add(entry);
    position = Order::Generate("", position);
    RecordPinMetric(metrics_, "shortcut_thread", "shortcut_folder", id);
  }
  return storage().Write(shortcuts.objects(), changes);
}

bool Handlers::SidebarPin(const proto::handlers::SidebarPin_Request& request,
                          proto::handlers::SidebarPin_Response*, Changes* changes) {
  const std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/false);
  if (!user || user->sidebar_folder_id().empty()) return false;
  const auto visibility = request.pin() ? FolderObjectEnum::SHOW : FolderObjectEnum::HIDE;
  const std::string& sidebar_id = user->sidebar_folder_id();
  const std::vector<std::string> sidebar_ids = FolderEntryIds(sidebar_id);

  // The sidebar lists a workgroup through its folder.
  std::string target = request.object_id();
  if (ID::Type(target) == proto::id::WORKGROUP) {
    const std::optional<Workgroup> workgroup = Load<Workgroup>(target, /*follow_temp_ids=*/true);
    if (!workgroup || workgroup->folder_id().empty()) return false;
    target = workgroup->folder_id();
  }
  metrics_->RecordMetric("sidebar_pin",
                         {{"object_id", target}, PinArgument(request.pin() ? "true" : "false")});

  for (const std::string& id : sidebar_ids) {
    std::optional<FolderObject> entry = Load<FolderObject>(id, /*follow_temp_ids=*/true);
    if (!entry || entry->object_id() != target) continue;
    if (entry->visibility() == visibility) return true;
    // An object that was out of sight comes back at the end.
    const bool reappears =
        request.pin() && (entry->visibility() == FolderObjectEnum::HIDE ||
                          entry->visibility() == FolderObjectEnum::NO_VISIBILITY);
    entry->set_visibility(visibility);
    MarkDirty(&*entry, {FolderObject::kVisibilityFieldNumber});
    if (reappears) {
      entry->set_position(FolderObjectPosition(sidebar_ids, /*at_end=*/true));
      MarkDirty(&*entry, {FolderObject::kPositionFieldNumber});
    }
    return storage().Write(*entry, changes);
  }

  // Hiding an object that the sidebar never listed still records the choice.
  std::shared_ptr<FolderObject> entry = CreateFolderObject(sidebar_id, target, OWN);
  if (!entry) return false;
  entry->set_position(FolderObjectPosition(sidebar_ids, /*at_end=*/true));
  entry->set_visibility(visibility);
  return storage().Write(*entry, changes);
}

}  // namespace syncer
