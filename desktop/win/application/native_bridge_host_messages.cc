// The editor messages that the host starts: a keyboard shortcut that the host's window caught,
// a chat message to bring into view, and a chat thread to open in the editor's chat window.

#include <string>

#include "desktop/win/application/editor_messages.h"
#include "desktop/win/application/host_text.h"
#include "desktop/win/application/window.h"
#include "proto/bridge.pb.h"
#include "tuvo/native_bridge.h"

namespace tuvo {
namespace {

// The modifier bits that the editor knows; the host's others are dropped.
constexpr std::uint32_t KNOWN_MODIFIERS_ =
    NativeBridge::SHIFT | NativeBridge::ALT | NativeBridge::META | NativeBridge::CTRL;

}  // namespace

void NativeBridge::Window::Send(const proto::bridge::ToJs& message, bool blocking) {
  if (!bridge_->ToJsMessageDelegate) return;
  if (std::string text; EditorText(message, &text)) bridge_->ToJsMessageDelegate(text, blocking);
}

void NativeBridge::InvokeJsKeyboardShortcut(std::string_view key, Modifiers mods) {
  proto::bridge::ToJs message;
  message.set_op(proto::bridge::ToJs::INVOKE_KEYBOARD_SHORTCUT);
  proto::bridge::ToJs_InvokeKeyboardShortcut* shortcut = message.mutable_invoke_keyboard_shortcut();
  shortcut->set_key(ValidUtf8(key));
  // Set also when none is held, so that the editor reads it.
  shortcut->set_modifiers(mods & KNOWN_MODIFIERS_);
  window_->Send(message);
}

void NativeBridge::FocusMessage(std::string_view message_id) {
  proto::bridge::ToJs message;
  message.set_op(proto::bridge::ToJs::FOCUS_MESSAGE);
  message.mutable_focus_message()->set_message_id(ValidUtf8(message_id));
  window_->Send(message);
}

void NativeBridge::OpenChatMole(std::string_view thread_id,
                                std::optional<std::string_view> message_id) {
  proto::bridge::ToJs message;
  message.set_op(proto::bridge::ToJs::OPEN_CHAT_MOLE);
  proto::bridge::ToJs_OpenChatMole* mole = message.mutable_open_chat_mole();
  mole->set_thread_id(ValidUtf8(thread_id));
  if (message_id) mole->set_message_id(ValidUtf8(*message_id));
  window_->Send(message);
}

}  // namespace tuvo
