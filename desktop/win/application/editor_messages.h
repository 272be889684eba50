// The messages for the editor that the host passes on: each is the base64 form of the JavaScript
// call text that carries it (model/editor.h). Every function fails only when the message cannot be
// written (a string that is not UTF-8), and leaves its output untouched then.
//
// Stateless; any thread.

#pragma once

#include <cstdint>
#include <string>

namespace proto::bridge {
class FromJsResponse;
class ToJs;
}  // namespace proto::bridge

namespace syncer {
class Database;
class UnsavedChanges;
}  // namespace syncer

namespace tuvo {

// "platform.native.bridge.handleMessage(...)", in base64.
bool EditorText(const proto::bridge::ToJs& message, std::string* text);
// "platform.native.bridge.invokeResponseCallback(ID,...)", in base64.
bool EditorText(std::int32_t request_id, const proto::bridge::FromJsResponse& response,
                std::string* text);

// Op 87: whether edits wait to be saved, for the host's warning.
bool GetUpdateUnsavedChangesMessage(const syncer::UnsavedChanges& unsaved_changes,
                                    std::string* js_message);
// Op 77: the signed-in user's count of unseen signals, or 0 with `clear`, for the account
// switcher. Dated now.
bool GetLinkedAccountUpdateMessage(const syncer::Database& database, bool clear,
                                   std::string* js_message);

}  // namespace tuvo
