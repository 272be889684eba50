// The signed-in user's own record: the profile and its preferences, in full or in the limited form
// that other windows may send, when the user last looked at each workgroup, and the user's choices
// about tasks. Each reads the user, changes what the request carries, marks it, and writes the user
// alone.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/user_update.h"
#include "syncer/core/base/clock.h"

namespace syncer {
namespace {

using proto::users::NotificationSettings;

// The four delivery choices; whether the inbox shows the thread and broadcasts stay as they are.
void CopyNotificationSettings(const NotificationSettings& from, NotificationSettings* to) {
  // A choice that the request leaves out keeps the user's value: reading it without the has test
  // would give the field's default and overwrite the setting. If only mobile_settings is carried,
  // the other three stay as stored.
  if (from.has_mobile_settings()) to->set_mobile_settings(from.mobile_settings());
  if (from.has_desktop_settings()) to->set_desktop_settings(from.desktop_settings());
  if (from.has_mobile_chat_settings()) to->set_mobile_chat_settings(from.mobile_chat_settings());
  if (from.has_desktop_chat_settings()) {
    to->set_desktop_chat_settings(from.desktop_chat_settings());
  }
}

// Whether the user's own address now sends notifications, as the editor says. False when the user
// has no such address or nothing changes.
bool SetEmailNotifications(const proto::users::Email& modified, User* user) {
  // The address must match exactly, letter case included, and the search ends at the first match.
  // An unchanged flag gives false just as an unknown address does, so that the caller does not
  // mark the emails for nothing.
  for (proto::users::Email& email : *user->mutable_emails()) {
    if (email.address() != modified.address()) continue;
    if (email.send_notifications() == modified.send_notifications()) return false;
    email.set_send_notifications(modified.send_notifications());
    return true;
  }
  return false;
}

// Takes out the first unverified entry with this address and keeps the others in order. The result
// tells the caller whether the list changed and so has to be marked; an address that is not listed
// leaves the user as it was.
bool RemoveUnverifiedEmail(const std::string& address, User* user) {
  auto* emails = user->mutable_unverified_emails();
  const auto found = std::ranges::find(*emails, address, &proto::users::Email::address);
  if (found == emails->end()) return false;
  emails->erase(found);
  return true;
}

// The fields of the full request that only it carries.
void ApplyProfileUpdate(const proto::handlers::UpdateUser_Request& request, User* user) {
  // The mark depends on the settings being present, not on what they hold: a settings message with
  // no choice set still marks the field.
  if (request.has_notification_settings()) {
    CopyNotificationSettings(request.notification_settings(),
                             user->mutable_notification_settings());
    user->add_dirty(User::kNotificationSettingsFieldNumber);
  }
  // Message fields from here on are assigned whole, unlike the notification settings above. A
  // subfield that the request's message leaves unset is lost from the user's copy, so a sender has
  // to pass the complete message.
  if (request.has_local_document_snapshots_request()) {
    *user->mutable_local_document_snapshots_request() = request.local_document_snapshots_request();
    user->add_dirty(User::kLocalDocumentSnapshotsRequestFieldNumber);
  }
  if (request.has_country()) {
    user->set_country(request.country());
    user->add_dirty(User::kCountryFieldNumber);
  }
  if (request.has_language()) {
    user->set_language(request.language());
    user->add_dirty(User::kLanguageFieldNumber);
  }
  // Presence decides, not the value: a carried false turns the digest off, while an absent field
  // leaves it alone.
  if (request.has_digest_emails_enabled()) {
    user->set_digest_emails_enabled(request.digest_emails_enabled());
    user->add_dirty(User::kDigestEmailsEnabledFieldNumber);
  }
  if (request.has_signal_emails_enabled()) {
    user->set_signal_emails_enabled(request.signal_emails_enabled());
    user->add_dirty(User::kSignalEmailsEnabledFieldNumber);
  }
  // Both operands matter: the second does the change and runs only when the request carries an
  // email, and its result keeps an unchanged list unmarked.
  if (request.has_modified_email() && SetEmailNotifications(request.modified_email(), user)) {
    user->add_dirty(User::kEmailsFieldNumber);
  }
  // An equal value is neither set nor marked. A user without a gender reads as the field's
  // default, so a request carrying that default changes nothing.
  if (request.has_gender() && request.gender() != user->gender()) {
    user->set_gender(request.gender());
    user->add_dirty(User::kGenderFieldNumber);
  }
  if (request.has_email_to_remove() &&
      RemoveUnverifiedEmail(request.email_to_remove().address(), user)) {
    user->add_dirty(User::kUnverifiedEmailsFieldNumber);
  }
  // A repeated field has no presence, so an empty list means that the request says nothing about
  // pictures. A list with entries replaces the stored one entirely; this path cannot empty it.
  if (!request.pictures().empty()) {
    *user->mutable_pictures() = request.pictures();
    user->add_dirty(User::kPicturesFieldNumber);
  }
  if (request.has_user_preferences()) {
    *user->mutable_user_preferences() = request.user_preferences();
    user->add_dirty(User::kUserPreferencesFieldNumber);
  }
  if (request.has_incentives()) {
    *user->mutable_incentives() = request.incentives();
    user->add_dirty(User::kIncentivesFieldNumber);
  }
  if (request.has_control_flow_states()) {
    *user->mutable_control_flow_states() = request.control_flow_states();
    user->add_dirty(User::kControlFlowStatesFieldNumber);
  }
  if (request.has_user_progress()) {
    *user->mutable_user_progress() = request.user_progress();
    user->add_dirty(User::kUserProgressFieldNumber);
  }
  if (request.has_surveys_progress()) {
    *user->mutable_surveys_progress() = request.surveys_progress();
    user->add_dirty(User::kSurveysProgressFieldNumber);
  }
  if (request.has_terms_update_status()) {
    *user->mutable_terms_update_status() = request.terms_update_status();
    user->add_dirty(User::kTermsUpdateStatusFieldNumber);
  }
  if (request.has_elements_explorer_seen_config_ids()) {
    *user->mutable_elements_explorer_seen_config_ids() =
        request.elements_explorer_seen_config_ids();
    user->add_dirty(User::kElementsExplorerSeenConfigIdsFieldNumber);
  }
  if (request.has_tasks_hide_usec()) {
    user->set_tasks_hide_usec(request.tasks_hide_usec());
    user->add_dirty(User::kTasksHideUsecFieldNumber);
  }
  // The new list replaces the old one, without empty ids. Since an empty list counts as absent, a
  // list with just an empty id is how the field gets cleared: {""} leaves no ids but still marks
  // the field, and {"", "a"} leaves {"a"}.
  if (!request.personal_task_thread_ids().empty()) {
    user->clear_personal_task_thread_ids();
    for (const std::string& id : request.personal_task_thread_ids()) {
      if (!id.empty()) user->add_personal_task_thread_ids(id);
    }
    user->add_dirty(User::kPersonalTaskThreadIdsFieldNumber);
  }
  if (request.has_snake_high_score()) {
    user->set_snake_high_score(request.snake_high_score());
    user->add_dirty(User::kSnakeHighScoreFieldNumber);
  }
  if (request.has_banner_dismissed_sequence()) {
    user->set_banner_dismissed_sequence(request.banner_dismissed_sequence());
    user->add_dirty(User::kBannerDismissedSequenceFieldNumber);
  }
}

}  // namespace

// Both steps work on one local copy of the user, first the fields shared with the limited request,
// then the ones that only this request has. Nothing reaches the store before the single write,
// which carries the marks of both steps.
bool Handlers::UpdateUser(const proto::handlers::UpdateUser_Request& request,
                          proto::handlers::UpdateUser_Response*, Changes* changes) {
  std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/true);
  if (!user) return false;
  ApplyUserUpdate(request, &*user);
  ApplyProfileUpdate(request, &*user);
  return storage().Write(*user, changes);
}

// Runs the same shared step as the full update but not the profile step, so a limited request
// cannot touch country, emails, pictures and the like. The picker tab is the one field handled
// here alone.
bool Handlers::UpdateUserLimited(const proto::handlers::UpdateUserLimited_Request& request,
                                 proto::handlers::UpdateUserLimited_Response*, Changes* changes) {
  std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/true);
  if (!user) return false;
  ApplyUserUpdate(request, &*user);
  if (request.has_selected_slide_layout_picker_tab_id()) {
    user->set_selected_slide_layout_picker_tab_id(request.selected_slide_layout_picker_tab_id());
    MarkDirty(&*user, {User::kSelectedSlideLayoutPickerTabIdFieldNumber});
  }
  return storage().Write(*user, changes);
}

bool Handlers::MarkWorkgroupsAsObserved(
    const proto::handlers::MarkWorkgroupsAsObserved_Request& request,
    proto::handlers::MarkWorkgroupsAsObserved_Response*, Changes* changes) {
  std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/false);
  if (!user) return false;
  // With no workgroups named there is nothing to mark or write, and the call succeeds. The check
  // follows the load, so a missing user fails even then.
  if (request.workgroup_ids().empty()) return true;

  // The clock is read once, so that workgroups observed in the same call get the same time.
  const std::int64_t now = timestamp();
  auto* observations = user->mutable_workgroup_observations();
  for (const std::string& workgroup_id : request.workgroup_ids()) {
    // The search runs over the live list on each turn, so an entry added earlier in the loop is
    // found again: the ids {w, w}, with w not yet stored, add one entry and then update it. The
    // iterator must not be kept across turns, because Add may reallocate the list.
    auto observation = std::ranges::find(*observations, workgroup_id,
                                         &proto::users::WorkgroupObservation::workgroup_id);
    proto::users::WorkgroupObservation* entry =
        observation != observations->end() ? &*observation : observations->Add();
    entry->set_workgroup_id(workgroup_id);
    entry->set_observed_usec(now);
  }
  MarkDirty(&*user, {User::kWorkgroupObservationsFieldNumber});
  return storage().Write(*user, changes);
}

// Merges pin and hide choices into the user's task entries, matching them by task id through a map
// built once before the loop.
bool Handlers::UpdateTasks(const proto::handlers::UpdateTasks_Request& request,
                           proto::handlers::UpdateTasks_Response*, Changes* changes) {
  std::optional<User> user = Load<User>(user_id_, /*follow_temp_ids=*/true);
  if (!user) return false;

  // Of two entries for one task, the later is the one that counts. An entry added here is not
  // looked up again, so each request entry for a task the user did not have adds one.
  std::map<std::string, User_TaskChange*> stored;
  // Assigning through the map's index lets a later entry replace an earlier one with the same id.
  // The pointers stay valid while the loop below adds entries, because a repeated message field
  // keeps its elements in place when it grows.
  for (User_TaskChange& entry : *user->mutable_task_changes()) stored[entry.task_id()] = &entry;
  for (const proto::handlers::UpdateTasks_Request_TaskChange& change : request.task_changes()) {
    const auto found = stored.find(change.task_id());
    User_TaskChange* entry =
        found != stored.end() ? found->second : user->mutable_task_changes()->Add();
    entry->set_task_id(change.task_id());
    // Each choice changes only when carried. For a task stored as pinned, a change with just
    // hidden set to true leaves it both pinned and hidden.
    if (change.has_pinned()) entry->set_pinned(change.pinned());
    if (change.has_hidden()) entry->set_hidden(change.hidden());
  }
  // Marked and written even when the request lists no changes.
  MarkDirty(&*user, {User::kTaskChangesFieldNumber});
  return storage().Write(*user, changes);
}

}  // namespace syncer
