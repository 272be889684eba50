/*
 * Translates engine events into calls of the host's callbacks. Store changes and unsaved-edit
 * states are written as editor text and sent with the signed-in user's id, while sign-outs,
 * notifications and write failures have callbacks of their own. A message that cannot be written
 * is skipped without holding back the steps after it.
 */
#include "desktop/win/application/host_delegate.h"

#include <utility>

#include "desktop/win/application/editor_messages.h"
#include "desktop/win/application/host_text.h"
#include "proto/bridge.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"

namespace tuvo {
namespace {

// What the host receives for a notification's text: its base64, or nothing for none.
std::string Encoded(const std::string& text) {
  // Cleaned before it is encoded, because base64 would hide invalid bytes from any later check.
  // "Hi" becomes "SGk=".
  std::string encoded = ValidUtf8(text);
  Base64InPlace(&encoded);
  return encoded;
}

}  // namespace

HostDelegate::HostDelegate(HostCallbacks callbacks, const syncer::Database* database)
    : callbacks_(std::move(callbacks)), database_(database) {}

void HostDelegate::ApplyChanges(const syncer::Changes& changes) {
  // Changes of presence alone stop here; UpdateFromWebsocket and WebsocketDisconnected push those
  // to the editor themselves.
  if (changes.empty_ignoring_presence()) return;
  const std::string& user_id = database_->user_id();

  proto::bridge::ToJs message;
  message.set_op(proto::bridge::ToJs::UPDATE_FROM_NETWORK);
  changes.SerializeForJs(message.mutable_update_from_network()->mutable_changes());
  if (std::string text; EditorText(message, &text)) callbacks_.to_js_message(text, user_id);

  // The switcher's message is built from the database's present count, not from a number in the
  // change set.
  if (changes.unseen_signals_count_changed()) {
    std::string text;
    if (GetLinkedAccountUpdateMessage(*database_, /*clear=*/false, &text)) {
      callbacks_.update_linked_account(text, user_id);
    }
  }
  // Stands apart from the messages above, so the user is warned even when neither could be
  // written.
  if (changes.leveldb_write_error()) callbacks_.warn_database_error();
}

void HostDelegate::ClientShouldSignOut(proto::api::SignOutReason::Code reason) {
  // True asks the host to delete the database too; for other reasons it signs out and keeps it.
  callbacks_.sign_out(reason == proto::api::SignOutReason::INVALID_TOKEN);
}

void HostDelegate::ShowNotifications(
    const google::protobuf::RepeatedPtrField<syncer::Notification>& notifications) {
  for (const syncer::Notification& notification : notifications) {
    // A notification that fails either test is passed over, and the rest of the batch is still
    // shown.
    if (notification.type() != syncer::Notification::MESSAGE) continue;
    if (notification.title().empty() || notification.body().empty()) continue;
    // Every text goes as base64, so that all that crosses to the host is ASCII.
    callbacks_.show_notification(Encoded(notification.object_id()),
                                 Encoded(notification.message().message_id()),
                                 Encoded(notification.title()), Encoded(notification.body()),
                                 Encoded(notification.picture_hash()),
                                 Encoded(notification.recipient_id()), notification.timeout_ms());
  }
}

void HostDelegate::UpdateUnsavedChanges(const syncer::UnsavedChanges& status) {
  std::string text;
  if (GetUpdateUnsavedChangesMessage(status, &text)) {
    callbacks_.update_unsaved_changes(text, database_->user_id());
  }
}

}  // namespace tuvo
