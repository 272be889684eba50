// Creating workgroups and changing who belongs to them, and when the user last looked at one. A
// workgroup's invitations are those of its folder. New records have temporary ids; a removed
// member keeps its record with the level REMOVED until the service answers.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/metric_arguments.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/handlers/write_list.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"

namespace syncer {
namespace {

using proto::teams::WorkgroupMemberEnum;

// Takes back an invitation to a folder.
void Withdraw(InvitedFolderMember* invitation) {
  invitation->set_level(proto::folders::InvitedFolderMemberEnum::REMOVED);
  invitation->add_dirty(InvitedFolderMember::kLevelFieldNumber);
}

}  // namespace

bool Handlers::CreateWorkgroup(const proto::handlers::CreateWorkgroup_Request& request,
                               proto::handlers::CreateWorkgroup_Response* response,
                               Changes* changes) {
  if (!request.has_company_id()) return false;
  auto workgroup = std::make_shared<Workgroup>();
  workgroup->set_id(ID::NewTempId(proto::id::WORKGROUP));
  MarkDirty(workgroup.get(), {Workgroup::kIdFieldNumber});
  if (request.has_name()) workgroup->set_name(request.name());
  if (request.has_description()) workgroup->set_description(request.description());
  if (request.has_color()) workgroup->set_color(request.color());
  if (request.has_icon()) workgroup->set_icon(request.icon());
  if (request.has_teams_visible()) workgroup->set_teams_visible(request.teams_visible());
  if (request.has_company_privacy_settings()) {
    *workgroup->mutable_company_privacy_settings() = request.company_privacy_settings();
  }
  if (request.has_should_make_default()) {
    workgroup->set_should_make_default(request.should_make_default());
  }
  workgroup->set_company_id(request.company_id());
  workgroup->set_workgroup_type(proto::teams::Enum::BUSINESS);
  if (request.should_create_default_chat_channel()) {
    workgroup->set_should_create_default_chat_channel(true);
  }
  WriteList objects;
  objects.Add(workgroup);

  if (request.has_existing_folder_id()) {
    // Only a shared root that belongs to no workgroup yet can become one's folder. The service
    // learns of the link from the workgroup, so the folder's copy is not marked.
    std::shared_ptr<Folder> folder =
        Shared(Load<Folder>(request.existing_folder_id(), /*follow_temp_ids=*/true));
    if (!folder || folder->folder_type() != proto::folders::FolderEnum::SHARED ||
        folder->has_parent_id() || folder->has_workgroup_id()) {
      return false;
    }
    workgroup->set_folder_id(folder->id());
    folder->set_workgroup_id(workgroup->id());
    objects.Add(folder);
  } else {
    // The service makes the folder under this name.
    workgroup->set_folder_id(ID::NewTempId(proto::id::FOLDER));
  }

  for (const std::string& id : request.user_ids()) {
    const std::optional<User> user = Load<User>(id, /*follow_temp_ids=*/true);
    if (user) objects.Add(CreateWorkgroupMember(workgroup->id(), user->id()));
  }
  for (const proto::users::AddressBookContact& contact : request.invited_contacts()) {
    objects.Add(CreateInvitedFolderMember(workgroup->folder_id(), contact));
  }
  response->set_workgroup_id(workgroup->id());
  return storage().Write(objects.objects(), changes);
}

bool Handlers::UpdateWorkgroupMembers(
    const proto::handlers::UpdateWorkgroupMembers_Request& request,
    proto::handlers::UpdateWorkgroupMembers_Response*, Changes* changes) {
  std::shared_ptr<Workgroup> workgroup =
      Shared(Load<Workgroup>(request.workgroup_id(), /*follow_temp_ids=*/true));
  if (!workgroup || !workgroup->has_folder_id()) return false;
  const std::optional<Folder> folder =
      Load<Folder>(workgroup->folder_id(), /*follow_temp_ids=*/true);
  if (!folder) return false;

  WriteList objects;
  std::vector<std::shared_ptr<WorkgroupMember>> added;
  bool self_added = false;
  bool self_removed = false;
  for (const std::string& id : request.add_user_ids()) {
    const std::optional<User> user = Load<User>(id, /*follow_temp_ids=*/true);
    if (!user) continue;
    added.push_back(CreateWorkgroupMember(workgroup->id(), user->id()));
    objects.Add(added.back());
    self_added = self_added || id == user_id_;
  }

  const auto members = MembersByUser<WorkgroupMember>("WorkgroupMember/", workgroup->id());
  for (const std::string& id : request.remove_user_ids()) {
    const auto found = members.find(id);
    if (found == members.end()) continue;
    self_removed = self_removed || id == user_id_;
    found->second->set_level(WorkgroupMemberEnum::REMOVED);
    MarkDirty(found->second.get(), {WorkgroupMember::kLevelFieldNumber});
    objects.Add(found->second);
    metrics_->RecordMetric("remove_workgroup_member",
                           {WorkgroupIdArgument(workgroup->id()), {"user_id", id}});
  }

  for (const proto::users::AddressBookContact& contact : request.invite_contacts()) {
    objects.Add(CreateInvitedFolderMember(folder->id(), contact));
  }
  for (const std::string& id : request.remove_invited_member_ids()) {
    std::shared_ptr<InvitedFolderMember> invitation =
        Shared(Load<InvitedFolderMember>(id, /*follow_temp_ids=*/true));
    if (!invitation) continue;
    Withdraw(invitation.get());
    objects.Add(invitation);
  }

  // The user's own standing in the workgroup; leaving wins over joining in the same call.
  if (self_added || self_removed) {
    workgroup->set_member_level(self_removed ? WorkgroupMemberEnum::REMOVED
                                             : WorkgroupMemberEnum::MEMBER);
    MarkDirty(workgroup.get(), {Workgroup::kMemberLevelFieldNumber});
    objects.Add(workgroup);
  }
  for (const std::shared_ptr<WorkgroupMember>& member : added) {
    metrics_->RecordMetric("add_workgroup_member",
                           {WorkgroupIdArgument(workgroup->id()), {"user_id", member->user_id()}});
  }
  return storage().Write(objects.objects(), changes);
}

bool Handlers::UpdateWorkgroupMember(const proto::handlers::UpdateWorkgroupMember_Request& request,
                                     proto::handlers::UpdateWorkgroupMember_Response*,
                                     Changes* changes) {
  WorkgroupMember member;
  if (!FindWorkgroupMember(request.workgroup_id(), request.user_id(), &member)) return false;
  // An absent level reads as REMOVED: the call then takes the member out.
  member.set_level(request.level());
  MarkDirty(&member, {WorkgroupMember::kLevelFieldNumber});
  return storage().Write(member, changes);
}

bool Handlers::MarkWorkgroupAsSeen(const proto::handlers::MarkWorkgroupAsSeen_Request& request,
                                   proto::handlers::MarkWorkgroupAsSeen_Response*,
                                   Changes* changes) {
  std::optional<WorkgroupMember> member =
      Load<WorkgroupMember>(request.workgroup_member_id(), /*follow_temp_ids=*/true);
  if (!member) return false;
  // Only the time: the count of unseen items stays as the service sent it.
  member->mutable_view_state()->set_last_seen_usec(timestamp());
  MarkDirty(&*member, {WorkgroupMember::kViewStateFieldNumber});
  return storage().Write(*member, changes);
}

}  // namespace syncer
