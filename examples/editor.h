// Plays the editor of one window, as its JavaScript would: it sends the window's bridge messages
// in PbLite (a message is a JSON array whose element k holds field number k) and waits for the
// replies, which the engine sends back base64-encoded, on its own threads, matched by request id.
//
// Only the field numbers that the example needs are named here; the schema has the rest.

#pragma once

#include <tuvo/native_bridge.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace example {

using Json = nlohmann::json;

// A PbLite message with the given fields: Pb({{1, "a"}, {3, 7}}) is [null,"a",null,7].
Json Pb(std::initializer_list<std::pair<int, Json>> fields);
// Field `number` of a PbLite message, or null when it is not set.
const Json& Field(const Json& message, int number);
// A string field's text, or "" when it holds none.
std::string Text(const Json& value);

// A base64 text of the engine, decoded.
std::string DecodeBase64(std::string_view text);
// What the engine tells the editor is a call text: "platform.native.bridge.handleMessage(" + a
// ToJs + ")" for news, or "platform.native.bridge.invokeResponseCallback(" + the request id + ","
// + a FromJsResponse + ")" for a reply. Each gives its message, or null for another text.
Json NewsOf(std::string_view call);
Json ReplyOf(std::string_view call, int* request_id);

class Editor {
 public:
  // Takes the window's ToJsMessageDelegate for itself.
  explicit Editor(tuvo::NativeBridge& window);

  // A data load (a LoadData.Request); returns the LoadData.Response.
  Json Load(const Json& request);
  // A handler call; returns the handler's response, or null when the call failed.
  Json Call(int handler, const Json& request);

 private:
  // Sends a FromJs with `payload` in the field numbered like the op, and waits for the reply.
  Json Ask(int op, const Json& payload);
  void Receive(const std::string& message_base64);

  tuvo::NativeBridge& window_;
  std::mutex mutex_;
  std::condition_variable replied_;
  int next_request_id_ = 1;
  std::map<int, Json> replies_;
};

}  // namespace example
