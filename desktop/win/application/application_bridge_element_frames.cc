// The frames in which the host shows live elements: the host's settings of a frame become the
// request of the engine's element-frame handler, which the bridge calls directly.

#include <stdexcept>
#include <string>
#include <string_view>

#include "desktop/win/application/host_text.h"
#include "desktop/win/application/session.h"
#include "proto/handlers.pb.h"
#include "syncer/app/application.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/model/changes.h"
#include "tuvo/application_bridge.h"

namespace tuvo {
namespace {

using proto::handlers::GetElementFrame_Request;
using Settings = ApplicationBridge::ElementFrameSettings;

// The value of a key that must be present, which may itself be absent.
const std::optional<std::string>& Entry(const Settings& settings, const std::string& key) {
  const auto found = settings.find(key);
  if (found == settings.end()) {
    throw std::invalid_argument("The element frame's settings lack \"" + key + "\".");
  }
  return found->second;
}

// The value of a key that must be present with a value.
std::string Value(const Settings& settings, const std::string& key) {
  const std::optional<std::string>& value = Entry(settings, key);
  if (!value) throw std::invalid_argument("The element frame's \"" + key + "\" has no value.");
  return ValidUtf8(*value);
}

// Every piece between commas, empty ones included, as it is.
void Split(std::string_view list, google::protobuf::RepeatedPtrField<std::string>* pieces) {
  for (;;) {
    const std::size_t comma = list.find(',');
    pieces->Add(std::string(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// Reads the settings in a fixed order, so that the first that breaks a rule is the one reported.
// False when the frame type is not one of the two.
bool ReadRequest(const Settings& settings, GetElementFrame_Request* request) {
  request->set_element_config_id(Value(settings, "element_config_id"));
  if (const std::optional<std::string>& dev = Entry(settings, "dev_base_href")) {
    request->set_dev_base_href(ValidUtf8(*dev));
  }
  request->set_elements_js_url(Value(settings, "elements_js_url"));
  request->set_elements_ancillary_js_url(Value(settings, "elements_ancillary_js_url"));
  request->set_elements_css_url(Value(settings, "elements_css_url"));
  request->set_cdn_base_url(Value(settings, "cdn_base_url"));
  request->set_base_href(Value(settings, "base_href"));
  Split(Value(settings, "img_src"), request->mutable_img_src());
  if (settings.contains("language")) {
    if (std::string language = Value(settings, "language"); !language.empty()) {
      request->add_language_codes(std::move(language));
    }
  }
  if (const std::optional<std::string>& domains = Entry(settings, "extra_domains")) {
    Split(ValidUtf8(*domains), request->mutable_extra_domains());
  }

  const std::optional<std::string>& frame_type = Entry(settings, "frame_type");
  if (frame_type == "controller-frame") {
    request->set_frame_type(GetElementFrame_Request::CONTROLLER_FRAME);
  } else if (frame_type == "view-frame") {
    request->set_frame_type(GetElementFrame_Request::VIEW_FRAME);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> ApplicationBridge::GetElementFrame(
    const ElementFrameSettings& settings) {
  syncer::Application& application = session_->application();
  GetElementFrame_Request request;
  if (!ReadRequest(settings, &request)) return std::nullopt;

  proto::handlers::GetElementFrame_Response response;
  // The handler changes nothing: there is nothing for the editor to hear of.
  syncer::Changes changes(syncer::Changes::LOCAL);
  if (!application.handlers()->GetElementFrame(request, &response, &changes)) return std::nullopt;
  return std::pair(ValidUtf8(response.html()), ValidUtf8(response.csp()));
}

}  // namespace tuvo
