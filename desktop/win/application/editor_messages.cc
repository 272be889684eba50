/*
 * Builds messages for the editor and turns each into base64 text. The two Get functions fill in an
 * op and its data and hand the message to EditorText; both forms of EditorText end in one helper,
 * which has the engine write the JavaScript call and then encodes it. A failure there comes back
 * through them as false.
 */
#include "desktop/win/application/editor_messages.h"

#include "desktop/win/application/host_text.h"
#include "proto/bridge.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/editor.h"
#include "syncer/core/state/local_indexes.h"

namespace tuvo {
namespace {

// The arguments go to GetJavaScript in the order given, so one helper serves a lone message as
// well as a request id with its response.
template <typename... Message>
bool EncodedJavaScript(std::string* text, const Message&... message) {
  std::string javascript;
  // Written to a local string first, so a failed write cannot leave half a call in the caller's
  // text.
  if (!syncer::Editor::GetJavaScript(message..., &javascript)) return false;
  Base64InPlace(&javascript);
  *text = std::move(javascript);
  return true;
}

}  // namespace

bool EditorText(const proto::bridge::ToJs& message, std::string* text) {
  return EncodedJavaScript(text, message);
}

bool EditorText(std::int32_t request_id, const proto::bridge::FromJsResponse& response,
                std::string* text) {
  return EncodedJavaScript(text, request_id, response);
}

bool GetUpdateUnsavedChangesMessage(const syncer::UnsavedChanges& unsaved_changes,
                                    std::string* js_message) {
  proto::bridge::ToJs message;
  message.set_op(proto::bridge::ToJs::UPDATE_UNSAVED_CHANGES);
  *message.mutable_update_unsaved_changes()->mutable_unsaved_changes() = unsaved_changes;
  return EditorText(message, js_message);
}

bool GetLinkedAccountUpdateMessage(const syncer::Database& database, bool clear,
                                   std::string* js_message) {
  proto::bridge::ToJs message;
  message.set_op(proto::bridge::ToJs::UPDATE_LINKED_ACCOUNT_DATA);
  // The count travels as a change set with a single account record, not as a bare number.
  syncer::LinkedAccountData* account = message.mutable_update_linked_account_data()
                                           ->mutable_changes()
                                           ->mutable_data()
                                           ->add_linked_account_data();
  account->set_user_id(database.user_id());
  account->set_data_usec(syncer::timestamp());
  account->set_unseen_signals_count(clear ? 0 : database.local_indexes()->SignalsNumUnseen());
  return EditorText(message, js_message);
}

}  // namespace tuvo
