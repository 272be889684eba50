// UPDATE_FOLDER_MEMBERS: adds, invites and removes the people of a folder in one write. A private
// folder that gains people becomes a shared root with the user as its first member. When the user
// leaves, a second write records what is left to them: the folder stays open through their
// company's workgroup, or becomes inaccessible unless they still belong through a parent.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/metric_arguments.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/handlers/write_list.h"
#include "syncer/app/services/metrics.h"

namespace syncer {
namespace {

using proto::access::FolderPermits;
using proto::teams::WorkgroupEnum;

// What a company's open workgroup lets every colleague do in its folders.
constexpr FolderPermits::PermitType COMPANY_PERMITS_[] = {
    FolderPermits::GUEST,         FolderPermits::READ,
    FolderPermits::CREATE_THREAD, FolderPermits::CREATE_OR_MOVE_CHILD_FOLDER,
    FolderPermits::DELETE_OBJECT, FolderPermits::JOIN,
};

// Whether one of the workgroups of the folder's tree keeps it open to the user's whole company.
bool OpenToCompany(const std::vector<std::shared_ptr<Workgroup>>& workgroups,
                   const std::string& company_id) {
  for (const std::shared_ptr<Workgroup>& workgroup : workgroups) {
    if (workgroup->company_id() != company_id) continue;
    const proto::teams::CompanyPrivacySettings& privacy = workgroup->company_privacy_settings();
    if (workgroup->has_company_privacy_settings() &&
        privacy.privacy_type() == WorkgroupEnum::OPEN &&
        privacy.company_mode() == WorkgroupEnum::EDIT) {
      return true;
    }
    if (workgroup->prohibits_wg_folder_membership()) return true;
  }
  return false;
}

}  // namespace

bool Handlers::UpdateFolderMembers(const proto::handlers::UpdateFolderMembers_Request& request,
                                   proto::handlers::UpdateFolderMembers_Response*,
                                   Changes* changes) {
  std::shared_ptr<Folder> folder =
      Shared(Load<Folder>(request.folder_id(), /*follow_temp_ids=*/true));
  if (!folder) return false;
  const std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/true);
  if (!user) return false;
  std::vector<std::shared_ptr<Workgroup>> workgroups;
  if (!GetRootFolderWorkgroup(*folder, &workgroups)) return false;
  const std::string& folder_id = folder->id();

  WriteList objects;
  std::vector<std::shared_ptr<FolderMember>> added;
  const auto add_member = [&](const std::string& user_id) {
    added.push_back(CreateFolderMember(folder_id, user_id));
    objects.Add(added.back());
  };
  const bool gains_people = !request.add_user_ids().empty() || !request.invite_contacts().empty();
  if (gains_people && folder->folder_type() != proto::folders::FolderEnum::SHARED) {
    // Shared with others, it is a root of its own, and the user its first member.
    folder->set_folder_type(proto::folders::FolderEnum::SHARED);
    folder->clear_parent_id();
    MarkDirty(folder.get(), {Folder::kFolderTypeFieldNumber, Folder::kParentIdFieldNumber});
    objects.Add(folder);
    add_member(user_id_);
  }
  for (const std::string& id : request.add_user_ids()) add_member(id);
  for (const std::string& id : request.add_user_ids_keep_folder_type()) add_member(id);
  for (const proto::users::AddressBookContact& contact : request.invite_contacts()) {
    objects.Add(CreateInvitedFolderMember(folder_id, contact));
  }

  const auto members = MembersByUser<FolderMember>("FolderMember/", folder_id);
  bool leaving = false;
  std::string removed_ids;
  for (const std::string& id : request.remove_user_ids()) {
    const auto found = members.find(id);
    if (found == members.end()) continue;
    leaving = leaving || id == user_id_;
    found->second->set_level(proto::folders::FolderMemberEnum::REMOVED);
    MarkDirty(found->second.get(), {FolderMember::kLevelFieldNumber});
    objects.Add(found->second);
    removed_ids += id + ",";
    metrics_->RecordMetric("remove_folder_member", {{"folder_id", folder_id}, {"user_id", id}});
  }
  if (!removed_ids.empty()) {
    removed_ids.pop_back();
    metrics_->RecordMetric("remove_folder_member_multi",
                           {{"folder_id", folder_id}, RecipientIdsArgument(removed_ids)});
  }
  for (const std::string& id : request.remove_invited_member_ids()) {
    std::shared_ptr<InvitedFolderMember> invitation =
        Shared(Load<InvitedFolderMember>(id, /*follow_temp_ids=*/true));
    if (!invitation) continue;
    invitation->set_level(proto::folders::InvitedFolderMemberEnum::REMOVED);
    MarkDirty(invitation.get(), {InvitedFolderMember::kLevelFieldNumber});
    objects.Add(invitation);
  }

  // The service's own text for the added ids keeps its last comma.
  std::string added_ids;
  for (const std::shared_ptr<FolderMember>& member : added) {
    metrics_->RecordMetric("add_folder_member",
                           {{"folder_id", folder_id}, {"user_id", member->user_id()}});
    added_ids += member->user_id() + ",";
  }
  if (!added_ids.empty()) {
    metrics_->RecordMetric("add_folder_member_multi",
                           {{"folder_id", folder_id}, RecipientIdsArgument(added_ids)});
  }
  if (!storage().Write(objects.objects(), changes)) return false;
  if (!leaving) return true;

  if (OpenToCompany(workgroups, user->company_id())) {
    FolderPermits* permits = folder->mutable_permits();
    permits->clear_permits();
    for (const FolderPermits::PermitType permit : COMPANY_PERMITS_) permits->add_permits(permit);
    permits->set_source(proto::access::COMPANY);
    MarkDirty(folder.get(), {Folder::kPermitsFieldNumber});
    return storage().Write(*folder, changes);
  }
  std::set<std::string> user_ids;
  CollectFolderMemberUserIds(folder_id, &user_ids);
  if (user_ids.contains(user_id_)) return true;
  folder->set_inaccessible(true);
  MarkDirty(folder.get(), {Folder::kInaccessibleFieldNumber});
  return storage().Write(*folder, changes);
}

}  // namespace syncer
