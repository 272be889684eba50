// UPDATE_THREAD: a thread's notification level and settings (on the thread, and on the user's own
// membership, which is written once with every change), its link sharing, its title and its list
// of outside destinations. Every check comes before the one write.

#include <algorithm>
#include <memory>
#include <string>

#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/write_list.h"

namespace syncer {
namespace {

using proto::access::LinkSettings;
using proto::handlers::UpdateThread_Request;

// What a view link shows when nobody has said otherwise: the document and its history, open to
// messages and comments, without the conversation.
void SetDefaultViewSettings(LinkSettings::ViewSettings* view) {
  view->set_show_conversation(false);
  view->set_show_diffs(true);
  view->set_allow_messages(true);
  view->set_allow_comments(true);
}

// Who the link admits with `mode`: anyone who has it, the members of one workgroup, or nobody.
// False when the workgroup is needed and the request names none.
bool SetLinkAccess(const UpdateThread_Request& request, LinkSettings* link) {
  const proto::access::Mode mode = request.link_mode();
  if (mode == proto::access::NONE) {
    link->clear_allow_guests();
    link->clear_guest_mode();
    link->clear_workgroup_mode();
    link->clear_workgroup_id();
  } else if (request.allow_guests()) {
    link->set_allow_guests(true);
    link->set_guest_mode(mode);
    link->clear_workgroup_mode();
    link->clear_workgroup_id();
  } else {
    if (!request.has_link_workgroup_id()) return false;
    link->set_guest_mode(proto::access::NONE);
    link->set_allow_guests(false);
    link->set_workgroup_mode(mode);
    link->set_workgroup_id(request.link_workgroup_id());
  }
  return true;
}

// Removes the first entry equal to `removed`, byte for byte. True when one was removed.
bool RemoveThreadUpdate(const proto::threads::ThreadUpdate& removed, Thread* thread) {
  const std::string bytes = removed.SerializePartialAsString();
  auto* updates = thread->mutable_thread_updates();
  const auto found =
      std::ranges::find_if(*updates, [&](const proto::threads::ThreadUpdate& update) {
        return update.SerializePartialAsString() == bytes;
      });
  if (found == updates->end()) return false;
  updates->erase(found);
  return true;
}

}  // namespace

bool Handlers::UpdateThread(const UpdateThread_Request& request,
                            proto::handlers::UpdateThread_Response*, Changes* changes) {
  std::shared_ptr<Thread> thread =
      Shared(Load<Thread>(request.thread_id(), /*follow_temp_ids=*/true));
  if (!thread) return false;
  WriteList objects;
  objects.Add(thread);

  // The user's own membership carries both notification changes, and is read once.
  std::shared_ptr<ThreadMember> member;
  if (request.has_notification_level() || request.has_notification_settings()) {
    member = std::make_shared<ThreadMember>();
    if (!FindThreadMember(thread->id(), user_id_, member.get())) return false;
  }
  if (request.has_notification_level()) {
    member->set_notification_level(request.notification_level());
    MarkDirty(member.get(), {ThreadMember::kNotificationLevelFieldNumber});
    thread->set_notification_level(request.notification_level());
    MarkDirty(thread.get(), {Thread::kNotificationLevelFieldNumber});
    objects.Add(member);
  }

  // The edit link has settings of its own, without view settings or access requests.
  const bool edit_link =
      request.has_link_type() && request.link_type() == LinkSettings::EDITOR_LINK;
  thread->mutable_link_settings();
  if (edit_link && (request.has_view_settings() || request.has_enable_request_access())) {
    return false;
  }
  LinkSettings* link =
      edit_link ? thread->mutable_edit_link_settings() : thread->mutable_link_settings();
  const bool had_view_settings = link->has_view_settings();
  if (request.has_link_mode()) {
    if (!SetLinkAccess(request, link)) return false;
    if (request.link_mode() == proto::access::VIEW && !request.has_view_settings() &&
        !had_view_settings) {
      if (edit_link) return false;
      SetDefaultViewSettings(link->mutable_view_settings());
    }
    if (thread->personal() && request.link_mode() != proto::access::NONE) {
      thread->set_personal(false);
      MarkDirty(thread.get(), {Thread::kPersonalFieldNumber});
    }
    MarkDirty(thread.get(), {edit_link ? Thread::kEditLinkSettingsFieldNumber
                                       : Thread::kLinkSettingsFieldNumber});
  }
  if (request.has_view_settings()) {
    *thread->mutable_link_settings()->mutable_view_settings() = request.view_settings();
    MarkDirty(thread.get(), {Thread::kLinkSettingsFieldNumber});
  }
  if (request.has_enable_request_access()) {
    thread->mutable_link_settings()->set_enable_request_access(request.enable_request_access());
    MarkDirty(thread.get(), {Thread::kLinkSettingsFieldNumber});
  }
  if (request.has_discoverable()) {
    thread->mutable_link_settings()->set_discoverable(request.discoverable());
    MarkDirty(thread.get(), {Thread::kLinkSettingsFieldNumber});
  }

  if (request.has_title()) {
    // Without a title of its own, a chat is shown by the names of the others in it.
    Thread::InboxRecord* inbox = thread->mutable_inbox_record();
    if (request.title().empty()) {
      thread->clear_title();
      inbox->set_effective_title(inbox->title_from_other_user_names());
    } else {
      thread->set_title(request.title());
      inbox->set_effective_title(request.title());
    }
    MarkDirty(thread.get(), {Thread::kTitleFieldNumber});
  }

  if (request.has_notification_settings()) {
    // Only the settings that the request carries change; the thread mirrors the member's.
    member->mutable_notification_settings()->MergeFrom(request.notification_settings());
    MarkDirty(member.get(), {ThreadMember::kNotificationSettingsFieldNumber});
    *thread->mutable_notification_settings() = member->notification_settings();
    MarkDirty(thread.get(), {Thread::kNotificationSettingsFieldNumber});
    objects.Add(member);
  }

  if (!request.thread_updates().empty()) {
    *thread->mutable_thread_updates() = request.thread_updates();
    MarkDirty(thread.get(), {Thread::kThreadUpdatesFieldNumber});
  }
  if (request.has_thread_update_to_remove() &&
      RemoveThreadUpdate(request.thread_update_to_remove(), thread.get())) {
    MarkDirty(thread.get(), {Thread::kThreadUpdatesFieldNumber});
  }
  return storage().Write(objects.objects(), changes);
}

}  // namespace syncer
