// Creating folders: a child folder filed in its parent, a shared root folder, and a collection in
// the user's starred folder. Each new object has a temporary id and only its field 1 marked, and
// everything a handler makes goes into one write, after every check has passed.

#include <charconv>
#include <memory>
#include <string>

#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/handlers/write_list.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"

namespace syncer {
namespace {

using proto::folders::FolderEnum;

constexpr auto OWN = proto::access::ThreadAccess::OWN;

std::string DecimalText(int value) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// A folder of the user's making, named for the service to replace.
std::shared_ptr<Folder> NewFolder(const std::string& creator_id) {
  auto folder = std::make_shared<Folder>();
  folder->set_id(ID::NewTempId(proto::id::FOLDER));
  folder->add_dirty(Folder::kIdFieldNumber);
  folder->set_creator_id(creator_id);
  folder->set_updated_usec(timestamp());
  folder->set_created_usec(timestamp());
  return folder;
}

void RecordCreateFolder(Metrics* metrics, const Folder& folder) {
  metrics->RecordMetric("create_folder", {{"folder_id", folder.id()},
                                          {"folder_type", DecimalText(folder.folder_type())},
                                          {"folder_class", DecimalText(folder.folder_class())}});
}

}  // namespace

bool Handlers::CreateChildFolder(const proto::handlers::CreateChildFolder_Request& request,
                                 proto::handlers::CreateChildFolder_Response* response,
                                 Changes* changes) {
  const std::optional<Folder> parent = Load<Folder>(request.parent_id(), /*follow_temp_ids=*/true);
  if (!parent || parent->folder_class() == FolderEnum::WORKGROUP) return false;

  // The parent's stored id, which stands for a temporary one that the service has replaced.
  const std::string& parent_id = parent->id();
  auto folder = NewFolder(user_id_);
  if (request.has_color()) folder->set_color(request.color());
  if (request.has_title()) folder->set_title(request.title());
  folder->set_folder_class(FolderEnum::STANDARD);
  folder->set_parent_id(parent_id);
  // Only a plain shared folder shares its children; a child elsewhere is the user's own.
  const bool shared =
      parent->folder_class() == FolderEnum::STANDARD && parent->folder_type() == FolderEnum::SHARED;
  folder->set_folder_type(shared ? FolderEnum::SHARED : FolderEnum::PRIVATE);

  auto entry = CreateFolderObject(parent_id, folder->id(), OWN);
  entry->set_position(FolderObjectPosition(FolderEntryIds(parent_id), request.add_to_end()));

  response->set_folder_id(folder->id());
  RecordCreateFolder(metrics_, *folder);
  return storage().Write({folder.get(), entry.get()}, changes);
}

bool Handlers::CreateSharedFolder(const proto::handlers::CreateSharedFolder_Request& request,
                                  proto::handlers::CreateSharedFolder_Response* response,
                                  Changes* changes) {
  if (!Load<User>(user_id_, /*follow_temp_ids=*/false)) return false;

  // A root of its own: no parent, no entry in another folder, and the service adds the member.
  auto folder = NewFolder(user_id_);
  if (request.has_title()) folder->set_title(request.title());
  if (request.has_color()) folder->set_color(request.color());
  folder->set_folder_class(FolderEnum::STANDARD);
  folder->set_folder_type(FolderEnum::SHARED);
  folder->set_full_path(folder->id());

  response->set_folder_id(folder->id());
  RecordCreateFolder(metrics_, *folder);
  return storage().Write(*folder, changes);
}

bool Handlers::CreateCollection(const proto::handlers::CreateCollection_Request& request,
                                proto::handlers::CreateCollection_Response* response,
                                Changes* changes) {
  if (!Load<User>(user_id_, /*follow_temp_ids=*/false)) return false;
  std::vector<std::shared_ptr<FolderObject>> moved;
  for (const std::string& id : request.folder_object_ids()) {
    moved.push_back(Shared(Load<FolderObject>(id, /*follow_temp_ids=*/true)));
    if (!moved.back()) return false;
  }
  const std::optional<Folder> starred = Load<Folder>(request.parent_id(), /*follow_temp_ids=*/true);
  if (!starred || starred->folder_class() != FolderEnum::STARRED) return false;

  auto collection = NewFolder(user_id_);
  collection->set_parent_id(starred->id());
  if (request.has_title()) collection->set_title(request.title());
  collection->set_folder_class(FolderEnum::COLLECTION);
  collection->set_folder_type(starred->folder_type());
  collection->set_full_path(collection->id());

  auto place = CreateFolderObject(starred->id(), collection->id(), OWN);
  if (request.has_position()) place->set_position(request.position());
  WriteList objects;
  objects.Add(collection);
  objects.Add(CreateFolderMember(collection->id(), user_id_));
  objects.Add(place);

  // Entries of the collection have no position of their own: the editor arranges them later.
  const auto file = [&](const std::string& object_id) {
    std::shared_ptr<FolderObject> entry = CreateFolderObject(collection->id(), object_id, OWN);
    objects.Add(entry);
    return entry != nullptr;
  };
  for (const std::shared_ptr<FolderObject>& entry : moved) {
    entry->set_deleted(true);
    MarkDirty(entry.get(), {FolderObject::kDeletedFieldNumber});
    objects.Add(entry);
    if (!file(entry->object_id())) return false;
  }
  for (const std::string& object_id : request.object_ids()) {
    if (!file(object_id)) return false;
  }

  response->set_folder_id(collection->id());
  return storage().Write(objects.objects(), changes);
}

}  // namespace syncer
