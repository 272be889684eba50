#include "syncer/core/model/editor.h"

#include <charconv>
#include <sstream>
#include <string_view>

#include "proto/bridge.pb.h"
#include "proto/orbisphere.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/log.h"

namespace syncer {
namespace {

// Wraps the message's text in a call: the prefix, the text, then ")".
template <typename M>
bool WriteCall(std::string_view prefix, const M& message, std::string* javascript) {
  std::ostringstream text;
  text << prefix;
  if (!Editor::OutputPbLite(message, &text)) return false;
  text << ')';
  *javascript = std::move(text).str();
  return true;
}

// Replaces the parcel's wire-form body with the PbLite text of the same message. Half a text is no
// use to the editor, so a body that cannot be written goes the way of one that does not parse.
template <typename M>
void ConvertBody(Parcel* parcel, std::string_view failure) {
  const std::string wire = parcel->data();
  parcel->clear_data();
  M message;
  std::string text;
  if (!message.ParsePartialFromString(wire) || !message.SerializePartialToPbLiteString(&text)) {
    LOG(ERROR) << failure << parcel->key();
    return;
  }
  parcel->set_data(std::move(text));
}

}  // namespace

bool Editor::GetJavaScript(const proto::bridge::ToJs& message, std::string* javascript) {
  return WriteCall("platform.native.bridge.handleMessage(", message, javascript);
}

bool Editor::GetJavaScript(std::int32_t request_id, const proto::bridge::FromJsResponse& response,
                           std::string* javascript) {
  std::string prefix = "platform.native.bridge.invokeResponseCallback(";
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, request_id).ptr;
  prefix.append(digits, end);
  prefix += ',';
  return WriteCall(prefix, response, javascript);
}

void Editor::ConvertParcelForJs(Parcel* parcel) {
  switch (parcel->type()) {
    case Parcel::ELEMENT_RESOURCE_MANIFEST:
      ConvertBody<ElementResourceManifest>(parcel, "Could not parse manifest for ");
      break;
    case Parcel::ORBISPHERE_RECORD_DESCRIBE:
      ConvertBody<proto::orbisphere::RecordDescribe>(parcel,
                                                     "Could not parse record describe for ");
      break;
    default:
      break;
  }
}

}  // namespace syncer
