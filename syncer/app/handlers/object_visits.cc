// What the editor reports of an object that the user looked at: a visit, which puts the thread or
// folder first among the recent items of the user's sidebar, and a tag, which this engine does not
// keep.

#include <optional>
#include <string>
#include <utility>

#include "proto/affinity.pb.h"
#include "proto/sidebar.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/base/id.h"

namespace syncer {
namespace {

// The kind of a recent item; none for an object that the recent items do not list.
std::optional<proto::affinity::ObjectType> RecentItemType(const std::string& object_id) {
  switch (ID::Type(object_id)) {
    case proto::id::THREAD:
      return proto::affinity::THREAD;
    case proto::id::FOLDER:
      return proto::affinity::FOLDER;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool Handlers::RecordObjectVisit(const proto::handlers::RecordObjectVisit_Request& request,
                                 proto::handlers::RecordObjectVisit_Response*, Changes* changes) {
  const std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/false);
  if (!user) return false;
  // The service computes the sidebar; until the store holds it, there is nothing to reorder.
  if (user->sidebar_folder_id().empty()) return true;
  std::optional<Folder> sidebar = Load<Folder>(user->sidebar_folder_id(), /*follow_temp_ids=*/true);
  if (!sidebar) return true;
  const std::optional<proto::affinity::ObjectType> type = RecentItemType(request.object_id());
  if (!type) return false;

  proto::sidebar::SidebarData* data = sidebar->mutable_generated_sidebar();
  auto old_items = std::move(*data->mutable_recent_items());
  data->clear_recent_items();
  proto::sidebar::SidebarItem* visited = data->add_recent_items();
  visited->set_object_type(*type);
  visited->set_object_id(request.object_id());
  visited->set_priority(request.priority());
  for (proto::sidebar::SidebarItem& item : old_items) {
    if (item.object_id() != request.object_id()) *data->add_recent_items() = std::move(item);
  }
  // A view of the service's own computation: the change goes to the editor, not to the service.
  return storage().Write(*sidebar, changes);
}

bool Handlers::UpdateObjectTag(const proto::handlers::UpdateObjectTag_Request&,
                               proto::handlers::UpdateObjectTag_Response*, Changes*) {
  return true;
}

}  // namespace syncer
