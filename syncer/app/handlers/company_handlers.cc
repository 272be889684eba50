// A company's settings (its logo, name, subdomain, Slack teams and element preferences) and its
// membership: members disabled and enabled, people invited, invitations withdrawn and reminded.
// Each call makes one store write; the save sends the changes to the service.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/files.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/handlers/element_preferences.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/handlers/write_list.h"
#include "syncer/app/services/metrics.h"

namespace syncer {
namespace {

using proto::files::Image;

// The logo keeps its sizes in ascending width: the new image goes before the first that is as
// wide, and takes the place of one of the very same size.
void MergeLogoImage(const Image& image, proto::files::Images* logo) {
  // The result is built in a second list because the new image may have to land in the middle.
  // With widths 50, 100 and 200 and a new image as large as the middle one, 50 is copied, the new
  // image goes in when the loop meets 100, the old 100 is left out and 200 follows.
  proto::files::Images merged;
  bool inserted = false;
  for (const Image& old : logo->images()) {
    if (!inserted && old.width() >= image.width()) {
      *merged.add_images() = image;
      inserted = true;
    }
    // Width and height must both match for an old image to be dropped. One of equal width but
    // another height stays, behind the new one.
    if (old.width() != image.width() || old.height() != image.height()) {
      *merged.add_images() = old;
    }
  }
  // Reached when the list was empty or every old image is narrower, so the new one is the widest
  // and goes last.
  if (!inserted) *merged.add_images() = image;
  *logo = std::move(merged);
}

}  // namespace

// Only a company that cannot be loaded stops the call. A member or invitation that cannot be
// loaded is skipped, and the rest of the request still goes through. The changed objects gather in
// one list and are written together at the end.
bool Handlers::UpdateCompanyMembers(const proto::handlers::UpdateCompanyMembers_Request& request,
                                    proto::handlers::UpdateCompanyMembers_Response*,
                                    Changes* changes) {
  const std::optional<Company> company = Load<Company>(request.company_id(), true);
  if (!company) return false;
  const std::string& company_id = company->id();
  WriteList objects;

  // Serves both directions, so the flag, the mark and the metric's name stay in step. The metric
  // has to be recorded before the member is moved into the list, since it reads the member's user
  // id.
  const auto set_disabled = [&](const std::string& member_id, bool disabled) {
    std::shared_ptr<CompanyMember> member = Shared(Load<CompanyMember>(member_id, true));
    if (!member) return;
    member->set_disabled(disabled);
    MarkDirty(member.get(), {CompanyMember::kDisabledFieldNumber});
    metrics_->RecordMetric(disabled ? "disable_company_member" : "enable_company_member",
                           {{"company_id", company_id}, {"user_id", member->user_id()}});
    objects.Add(std::move(member));
  };
  for (const std::string& id : request.disable_member_ids()) set_disabled(id, true);
  for (const std::string& id : request.enable_member_ids()) set_disabled(id, false);

  // People can be invited by contact or by user id; the type of the second argument picks the
  // overload that builds the invitation.
  for (const auto& contact : request.invite_contacts()) {
    objects.Add(CreateInvitedCompanyMember(company_id, contact));
  }
  for (const std::string& user_id : request.invite_user_ids()) {
    objects.Add(CreateInvitedCompanyMember(company_id, user_id));
  }

  // Loads an invitation, applies the given change and marks one field. The field number passed in
  // must be that of the field which the change sets, because nothing here ties the two together.
  const auto change_invitation = [&](const std::string& id, auto change, int field) {
    std::shared_ptr<InvitedCompanyMember> invited = Shared(Load<InvitedCompanyMember>(id, true));
    if (!invited) return;
    change(invited.get());
    MarkDirty(invited.get(), {field});
    objects.Add(std::move(invited));
  };
  // Withdrawing keeps the invitation's record and moves its level to REMOVED, so there is still an
  // object to write and a marked field on it.
  for (const std::string& id : request.remove_invited_member_ids()) {
    change_invitation(
        id,
        [](InvitedCompanyMember* invited) {
          invited->set_level(proto::teams::InvitedCompanyMemberEnum::REMOVED);
        },
        InvitedCompanyMember::kLevelFieldNumber);
  }
  for (const std::string& id : request.remind_invited_member_ids()) {
    change_invitation(
        id, [](InvitedCompanyMember* invited) { invited->set_send_reminder(true); },
        InvitedCompanyMember::kSendReminderFieldNumber);
  }
  return storage().Write(objects.objects(), changes);
}

bool Handlers::UpdateCompany(const proto::handlers::UpdateCompany_Request& request,
                             proto::handlers::UpdateCompany_Response*, Changes* changes) {
  // Each setting is handled on its own: a field that the request leaves out is neither changed nor
  // marked, while one that is set to an empty value is applied like any other.
  std::optional<Company> company = Load<Company>(request.company_id(), true);
  if (!company) return false;
  Company& c = *company;

  // A whole logo wins over a single image: when the request has both, the image is ignored.
  if (request.has_logo()) {
    *c.mutable_logo() = request.logo();
    MarkDirty(&c, {Company::kLogoFieldNumber});
  } else if (request.has_logo_image()) {
    MergeLogoImage(request.logo_image(), c.mutable_logo());
    MarkDirty(&c, {Company::kLogoFieldNumber});
  }
  if (request.has_name()) {
    c.set_name(request.name());
    MarkDirty(&c, {Company::kNameFieldNumber});
  }
  if (request.has_subdomain()) {
    c.set_subdomain(request.subdomain());
    MarkDirty(&c, {Company::kSubdomainFieldNumber});
  }
  // Only the settings of the team with the same id are replaced; its other fields stay. A team
  // that the company does not list is not added, and nothing is marked for it.
  if (request.has_company_slack_team()) {
    const Company::SlackTeam& changed = request.company_slack_team();
    for (Company::SlackTeam& team : *c.mutable_slack_teams()) {
      if (team.team_id() != changed.team_id()) continue;
      *team.mutable_settings() = changed.settings();
      // The mark covers the whole list of teams, as a field number cannot name a single entry.
      MarkDirty(&c, {Company::kSlackTeamsFieldNumber});
      break;
    }
  }
  if (request.has_element_preferences()) {
    MergeElementPreferences(request.element_preferences(), c.mutable_element_preferences(),
                            c.mutable_dirty_element_preferences());
    // Only the preferences are marked; their list of changed keys goes with them.
    MarkDirty(&c, {Company::kElementPreferencesFieldNumber});
  }
  return storage().Write(c, changes);
}

}  // namespace syncer
