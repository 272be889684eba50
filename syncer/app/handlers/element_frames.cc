/*
 * Turns a request for an element frame and the element's stored manifest into an HTML page and the
 * Content-Security-Policy that goes with it. GetElementFrame loads the manifest and hands it to
 * BuildElementFrame, which collects the base domains while it works out the page's parts, then
 * fills the page template one placeholder at a time. Those domains go on to Policy, which fills
 * the policy template with them and with the lists of the request and the manifest. Policy sources
 * pass through the Sources class, which drops and logs the unfit ones. The frame version is fixed
 * at first use and shared by later pages.
 */
#include "syncer/app/handlers/element_frames.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/joined_text.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/decimal.h"
#include "syncer/core/base/log.h"

namespace syncer {
namespace {

using google::protobuf::RepeatedPtrField;
using proto::handlers::GetElementFrame_Request;

// Loads only the scripts of the element API.
constexpr std::string_view CONTROLLER_FRAME_PAGE_ =
    "<!doctype html><html><body class='$BODY_CLASS'><script src='$ELEMENTS_ANCILLARY_JS_URL' "
    "data-api-ancillary='1'></script><script src='$ELEMENTS_JS_URL' data-api='1'></script></body>"
    "</html>";
// Shows the element.
constexpr std::string_view VIEW_FRAME_PAGE_ =
    "<!doctype html><html><head><base href='$BASE_HREF'><link rel='stylesheet' "
    "href='$ELEMENTS_CSS_URL' data-api='1'>$CSS_FILES$JS_PRELOADS</head><body class='$BODY_CLASS'>"
    "<div id='tuvo-element-root' data-config-params='$CONFIG_PARAMS'></div>"
    "<div id='tuvo-container'></div></body></html>";
// A kind of fetch that has no directive here falls under default-src and is refused, so allowing a
// new kind takes a new directive. Workers are governed by child-src because there is no
// worker-src, while frames follow frame-src. The placeholder names must match the patterns in
// Policy.
constexpr char POLICY_[] =
    "default-src 'none'; connect-src $BASE_DOMAINS $CONNECT_SRC; font-src $BASE_DOMAINS "
    "$FONT_SRC; frame-src $FRAME_SRC; img-src $BASE_DOMAINS data: blob: $IMG_SRC; media-src "
    "$BASE_DOMAINS blob: $MEDIA_SRC; script-src $BASE_DOMAINS $SCRIPT_SRC; child-src $WORKER_SRC; "
    "style-src $BASE_DOMAINS 'unsafe-inline' $STYLE_SRC; form-action 'none';";

// Serves frame-src and child-src, whose placeholder stands alone; the other filled directives hold
// the base domains too and so have a source even when their own list is empty.
constexpr char NONE_[] = "'none'";

std::string_view PageTemplate(GetElementFrame_Request::FrameType type) {
  switch (type) {
    case GetElementFrame_Request::CONTROLLER_FRAME:
      return CONTROLLER_FRAME_PAGE_;
    case GetElementFrame_Request::VIEW_FRAME:
      return VIEW_FRAME_PAGE_;
  }
  // Only a PbLite request carries another number.
  return {};
}

// A value for a single-quoted attribute. Only its quotes change: what else it holds may have been
// escaped by the service already.
std::string Attribute(std::string_view value) {
  // Turns "it's" into "it&#39;s" but keeps "a&amp;b" as it is, since escaping "&" again would show
  // the reader "&amp;".
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\'') {
      out += "&#39;";
    } else {
      out += c;
    }
  }
  return out;
}

// Puts `value` in place of the first `placeholder`, if there is one, as it is.
void ReplaceFirst(std::string* page, std::string_view placeholder, std::string_view value) {
  // Searches from the start of the page, including text put in by earlier calls, so the order of
  // the calls matters. A placeholder that the template lacks changes nothing.
  const std::size_t at = page->find(placeholder);
  if (at != std::string::npos) page->replace(at, placeholder.size(), value);
}

// Whether a source stays within its directive: ";" would end the directive and "," the policy,
// letting the rest of the text add directives of its own.
bool IsSafeSource(std::string_view source) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
  // control characters. "a.example; img-src *" is refused for its ";".
  return std::ranges::none_of(source, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == ';' || c == ',' || byte < 0x20 || byte == 0x7F;
  });
}

// The policy's sources of one placeholder, from the request and the manifest, in order.
class Sources {
 public:
  // Keeps a reference to the id, which is used only in log lines, so the string must outlive this
  // object.
  explicit Sources(const std::string& element_config_id) : element_config_id_(element_config_id) {}

  void Add(const std::string& source) {
    if (IsSafeSource(source)) {
      values_.push_back(source);
    } else {
      LOG(ERROR) << "Left out a policy source that holds ';', ',' or a control character, in "
                 << "element config: " << element_config_id_;
    }
  }
  void Add(const RepeatedPtrField<std::string>& sources) {
    for (const std::string& source : sources) Add(source);
  }
  // Adds the manifest's domains of an older form, which still count.
  void AddDeprecated(const RepeatedPtrField<std::string>& domains, const char* kind) {
    // A deprecated domain that also fails the check in Add logs two lines and is left out.
    for (const std::string& domain : domains) {
      LOG(ERROR) << "Deprecated " << kind << " domain '" << domain << "' "
                 << "in element config: " << element_config_id_;
      Add(domain);
    }
  }
  const std::vector<std::string>& values() const { return values_; }

 private:
  const std::string& element_config_id_;
  std::vector<std::string> values_;
};

// The sources of the lists, in order, but for those left out.
template <typename... Lists>
std::vector<std::string> SafeSources(const std::string& element_config_id, const Lists&... lists) {
  // The fold adds the lists from left to right, which sets the order of the sources. The result is
  // a copy because `sources` ends with this call.
  Sources sources(element_config_id);
  (sources.Add(lists), ...);
  return sources.values();
}

// Fills the placeholders of the policy template, each everywhere it stands.
std::string Policy(const GetElementFrame_Request& request, const ElementResourceManifest& manifest,
                   const std::vector<std::string>& base_domains) {
  // The patterns are compiled once, on the first call. The dollar sign is escaped because a bare
  // one would match the end of the text instead of the character.
  static const RE2 base_domains_placeholder(R"(\$BASE_DOMAINS)");
  static const RE2 connect_src(R"(\$CONNECT_SRC)");
  static const RE2 font_src(R"(\$FONT_SRC)");
  static const RE2 frame_src(R"(\$FRAME_SRC)");
  static const RE2 img_src(R"(\$IMG_SRC)");
  static const RE2 media_src(R"(\$MEDIA_SRC)");
  static const RE2 script_src(R"(\$SCRIPT_SRC)");
  static const RE2 style_src(R"(\$STYLE_SRC)");
  static const RE2 worker_src(R"(\$WORKER_SRC)");

  const std::string& id = request.element_config_id();
  const proto::elements::CspSources& csp = manifest.csp_sources();
  std::string policy = POLICY_;
  const auto fill = [&](const RE2& placeholder, const std::vector<std::string>& values,
                        const char* fallback) {
    ReplaceWithJoined(placeholder, &policy, values, fallback);
  };
  // One call serves the six directives that name the base domains.
  fill(base_domains_placeholder, base_domains, nullptr);
  fill(connect_src, SafeSources(id, csp.connect_srcs()), nullptr);
  fill(font_src, SafeSources(id, csp.font_srcs()), nullptr);
  // Both forms of frame source share one list, so 'none' stands in only when neither form yields a
  // source that is kept.
  Sources frames(id);
  frames.AddDeprecated(manifest.frame_src_domains(), "frame_src");
  frames.Add(csp.frame_srcs());
  fill(frame_src, frames.values(), NONE_);
  // The request's image sources come before the manifest's.
  fill(img_src, SafeSources(id, request.img_src(), csp.img_srcs()), nullptr);
  fill(media_src, SafeSources(id, csp.media_srcs()), nullptr);
  fill(script_src, SafeSources(id, csp.script_srcs()), nullptr);
  fill(style_src, SafeSources(id, csp.style_srcs()), nullptr);
  fill(worker_src, SafeSources(id, csp.worker_srcs()), NONE_);
  return policy;
}

}  // namespace

const std::string& ElementFrameVersion() {
  // A static local is set up once even when threads race to it, so every caller gets the same
  // version.
  static const std::string version = DecimalText(timestamp());
  return version;
}

ElementFrame BuildElementFrame(const GetElementFrame_Request& request,
                               const ElementResourceManifest& manifest, std::string_view version) {
  const std::string& id = request.element_config_id();
  std::string css_links;
  for (const proto::elements::StaticResource& css : manifest.css_files()) {
    css_links += "<link rel='stylesheet' href='" + Attribute(css.name()) + "'>";
  }

  // 'self' always passes the check, so the list is never empty.
  Sources base_domains(id);
  base_domains.Add("'self'");
  base_domains.Add(request.cdn_base_url());
  base_domains.Add(request.extra_domains());
  base_domains.AddDeprecated(manifest.resource_domains(), "resource");

  // A developer's server serves the element's files itself; the service's are fetched anonymously.
  std::string base_href;
  std::string cross_origin;
  if (!request.dev_base_href().empty()) {
    base_href = request.dev_base_href();
    base_domains.Add(request.dev_base_href());
  } else {
    // The trailing slash matters: the browser resolves relative paths against the base up to its
    // last slash. Id "e1" and sequence 7 give a base that ends in "/-/element/resource/e1/7/", and
    // without the slash the 7 would be dropped.
    base_href = request.base_href() + "/-/element/resource/" + id + "/" +
                DecimalText(manifest.resources_sequence()) + "/";
    cross_origin = " crossorigin='anonymous'";
  }

  std::string preloads;
  // These paths are relative to the base href. A browser reuses a preloaded script only if it is
  // later requested in the same cross-origin mode.
  for (const std::string& path : LocalizedScriptPaths(request.language_codes(), manifest)) {
    preloads +=
        "<link rel='preload' href='" + Attribute(path) + "' as='script'" + cross_origin + ">";
  }

  const std::string version_parameter = "ver=" + std::string(version);
  const auto api_url = [&](const std::string& url) {
    return Attribute(AppendQueryParameter(url, version_parameter));
  };
  // Each template holds only some of the placeholders, and the calls for the rest do nothing. A
  // type without a template leaves the page empty, but its policy is still built.
  std::string page(PageTemplate(request.frame_type()));
  ReplaceFirst(&page, "$BODY_CLASS", request.mobile() ? "mobile" : "");
  ReplaceFirst(&page, "$ELEMENTS_CSS_URL", api_url(request.elements_css_url()));
  ReplaceFirst(&page, "$ELEMENTS_JS_URL", api_url(request.elements_js_url()));
  ReplaceFirst(&page, "$ELEMENTS_ANCILLARY_JS_URL", api_url(request.elements_ancillary_js_url()));
  ReplaceFirst(&page, "$BASE_HREF", Attribute(base_href));
  ReplaceFirst(&page, "$CSS_FILES", css_links);
  ReplaceFirst(&page, "$JS_PRELOADS", preloads);
  // Filled last, so that text in the parameters that looks like another placeholder stays as it
  // is.
  ReplaceFirst(&page, "$CONFIG_PARAMS", Attribute(manifest.serialized_config_params()));

  return {.html = std::move(page), .csp = Policy(request, manifest, base_domains.values())};
}

std::string AppendQueryParameter(std::string_view url, std::string_view parameter) {
  std::string out(url);
  out += url.find('?') == std::string_view::npos ? '?' : '&';
  out += parameter;
  return out;
}

std::string SelectLocalizedValue(const RepeatedPtrField<std::string>& language_codes,
                                 const std::map<std::string, std::string>& values,
                                 const std::string& fallback) {
  // Each code is tried in full and then by language before the next code gets a turn. With keys
  // "en" and "pt", the codes "pt-BR", "en" select "pt", although "en" would match exactly.
  for (const std::string& code : language_codes) {
    if (const auto exact = values.find(code); exact != values.end()) return exact->second;
    if (code.size() < 2) continue;
    // The keys are in byte order, so the first that shares the language is the plainest.
    const std::string_view language(code.data(), 2);
    for (const auto& [key, value] : values) {
      if (key.size() >= 2 && std::string_view(key).substr(0, 2) == language) return value;
    }
  }
  return fallback;
}

std::vector<std::string> LocalizedScriptPaths(const RepeatedPtrField<std::string>& language_codes,
                                              const ElementResourceManifest& manifest) {
  constexpr std::size_t EXTENSION_SIZE = 3;  // ".js"
  std::vector<std::string> paths;
  for (const proto::elements::StaticResource& script : manifest.js_files()) {
    const std::string prefix = "dist/" + script.hash() + "-";
    std::map<std::string, std::string> by_locale;
    for (const proto::elements::StaticResource& localized : manifest.localized_js_files()) {
      const std::string& name = localized.name();
      // The size check skips names with no locale between the prefix and the extension, and keeps
      // the unsigned subtraction below from wrapping round.
      if (!name.starts_with(prefix) || name.size() <= prefix.size() + EXTENSION_SIZE) continue;
      // With hash "ab12" the prefix has 10 bytes, so the 18 bytes of "dist/ab12-pt-BR.js" leave 5
      // for the key "pt-BR". If a locale comes twice, the later file wins.
      by_locale[name.substr(prefix.size(), name.size() - prefix.size() - EXTENSION_SIZE)] = name;
    }
    // Set after the loop, so that the script itself replaces a localized file keyed "en".
    by_locale["en"] = script.name();
    paths.push_back(SelectLocalizedValue(language_codes, by_locale, script.name()));
  }
  return paths;
}

bool Handlers::GetElementFrame(const proto::handlers::GetElementFrame_Request& request,
                               proto::handlers::GetElementFrame_Response* response, Changes*) {
  // Fixed by the first call, whatever becomes of it.
  const std::string& version = ElementFrameVersion();
  // Loaded only to see that the element config exists; its content is not used.
  if (!Load<ElementConfig>(request.element_config_id(), /*follow_temp_ids=*/false)) return false;
  Parcel parcel;
  if (!db_->LoadParcel(Parcel::ELEMENT_RESOURCE_MANIFEST, request.element_config_id(), &parcel)) {
    return false;
  }
  ElementResourceManifest manifest;
  // A partial parse accepts absent required fields, but malformed data fails the call before the
  // response is touched.
  if (!manifest.ParsePartialFromString(parcel.data())) return false;

  ElementFrame frame = BuildElementFrame(request, manifest, version);
  response->set_html(std::move(frame.html));
  response->set_csp(std::move(frame.csp));
  return true;
}

}  // namespace syncer
