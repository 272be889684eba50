/*
 * Sends PbLite requests over a window's bridge and turns the asynchronous answers into blocking
 * calls. Load and Call both go through Ask, which takes a fresh request id, sends, then sleeps
 * until Receive, run by the bridge's delegate, files a reply under that id. The mutex guards the
 * id counter and the reply map. A null result may mean a timeout, an unset field or unreadable
 * text.
 */
#include "editor.h"

#include <charconv>
#include <chrono>

namespace example {
namespace {

// The operation codes of the editor's messages, and the fields of the envelopes.
constexpr int OP_LOAD_DATA_ = 63;
constexpr int OP_CALL_HANDLER_ = 86;
constexpr int FROM_JS_OP_ = 1;
constexpr int FROM_JS_REQUEST_ID_ = 2;
constexpr int CALL_HANDLER_HANDLER_ = 1;
constexpr int CALL_HANDLER_REQUEST_ = 2;
constexpr int CALL_HANDLER_RESPONSE_ = 2;

// A reply that does not come in this time counts as lost.
constexpr auto PATIENCE_ = std::chrono::seconds(30);

// The argument of a call of `function`, or an empty view.
std::string_view ArgumentOf(std::string_view call, std::string_view function) {
  const std::string prefix = "platform.native.bridge." + std::string(function) + "(";
  if (!call.starts_with(prefix) || !call.ends_with(')')) return {};
  return call.substr(prefix.size(), call.size() - prefix.size() - 1);
}

Json Parse(std::string_view text) {
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  return message.is_discarded() ? nullptr : message;
}

}  // namespace

Json Pb(std::initializer_list<std::pair<int, Json>> fields) {
  Json message = Json::array();
  // Writing beyond the end fills the gap with nulls.
  for (const auto& [number, value] : fields) message[number] = value;
  return message;
}

const Json& Field(const Json& message, int number) {
  // Static, because callers receive a reference that must outlive this call.
  static const Json absent;
  const bool present = message.is_array() && number < static_cast<int>(message.size());
  return present ? message[number] : absent;
}

std::string Text(const Json& value) { return value.is_string() ? value.get<std::string>() : ""; }

std::string DecodeBase64(std::string_view text) {
  constexpr std::string_view ALPHABET_ =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = ALPHABET_.find(c);
    if (value == std::string_view::npos) break;  // "=" ends it.
    // For "TWFu", 19 and 22 make 1238 in 12 bits; shifting off the lowest 4 gives 77, "M", and
    // those 4 stay for the next byte. Older bits may overflow, as at most 12 are read.
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

Json NewsOf(std::string_view call) { return Parse(ArgumentOf(call, "handleMessage")); }

Json ReplyOf(std::string_view call, int* request_id) {
  const std::string_view argument = ArgumentOf(call, "invokeResponseCallback");
  const auto [end, error] =
      std::from_chars(argument.data(), argument.data() + argument.size(), *request_id);
  if (error != std::errc() || end == argument.data() + argument.size() || *end != ',') {
    return nullptr;
  }
  return Parse(argument.substr(end + 1 - argument.data()));
}

Editor::Editor(tuvo::NativeBridge& window) : window_(window) {
  // The delegate keeps a bare pointer to this editor, which must therefore stay in place while the
  // bridge can call it.
  window_.ToJsMessageDelegate = [this](const std::string& message, bool /*blocking*/) {
    Receive(message);
  };
}

Json Editor::Load(const Json& request) { return Ask(OP_LOAD_DATA_, request); }

Json Editor::Call(int handler, const Json& request) {
  // The request travels as a string of JSON inside the message, and the response likewise, hence
  // the second parse below.
  const Json call = Pb({{CALL_HANDLER_HANDLER_, handler}, {CALL_HANDLER_REQUEST_, request.dump()}});
  const Json reply = Ask(OP_CALL_HANDLER_, call);
  const Json& response = Field(reply, CALL_HANDLER_RESPONSE_);
  return response.is_string() ? Parse(response.get<std::string>()) : nullptr;
}

Json Editor::Ask(int op, const Json& payload) {
  int request_id;
  {
    // Released before sending, so that Receive can file a reply that comes before the send
    // returns; the wait tests the map first and finds it.
    const std::lock_guard lock(mutex_);
    request_id = next_request_id_++;
  }
  Json message = Pb({{FROM_JS_OP_, op}, {FROM_JS_REQUEST_ID_, request_id}});
  message[op] = payload;
  window_.handleMessagePbLiteWithCode(message.dump(), op);

  std::unique_lock lock(mutex_);
  if (!replied_.wait_for(lock, PATIENCE_, [&] { return replies_.contains(request_id); })) {
    return nullptr;
  }
  // The reply is a FromJsResponse, whose field is numbered like the op too.
  Json reply = Field(replies_[request_id], op);
  // Erased only after the copy above, since Field returns a reference into this entry.
  replies_.erase(request_id);
  return reply;
}

void Editor::Receive(const std::string& message_base64) {
  int request_id = 0;
  Json reply = ReplyOf(DecodeBase64(message_base64), &request_id);
  if (reply.is_null()) return;  // News, which this editor does not show.
  {
    const std::lock_guard lock(mutex_);
    replies_[request_id] = std::move(reply);
  }
  // All waiters share one condition variable, and waking just one could pick a thread whose id is
  // still unanswered.
  replied_.notify_all();
}

}  // namespace example
