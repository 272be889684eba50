#include "platform/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace platform {
namespace {

std::string GetPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
  std::string copy = text;
  curl_free(text);
  return copy;
}

CURLUcode SetHttpUrl(CURLU* url, const std::string& text) {
  if (!url) return CURLUE_OUT_OF_MEMORY;
  if (text.find('\0') != std::string::npos) return CURLUE_MALFORMED_INPUT;
  if (const CURLUcode code = curl_url_set(url, CURLUPART_URL, text.c_str(), 0)) return code;
  const std::string scheme = GetPart(url, CURLUPART_SCHEME);
  return scheme == "http" || scheme == "https" ? CURLUE_OK : CURLUE_UNSUPPORTED_SCHEME;
}

// Where the authority of a URL begins: after its scheme's "://", if it has a scheme.
std::size_t AuthorityStart(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return 0;
  }
  const bool is_scheme = std::all_of(text.begin(), text.begin() + colon, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
  return is_scheme ? colon + 3 : 0;
}

// Each value of a query, as "a=1&b&c=" has them, replaced by "...": "a=...&...&c=...".
std::string WithoutValues(std::string_view query) {
  std::string kept;
  for (;;) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view item = query.substr(0, end);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos) {
      kept += std::string(item.substr(0, equals)) + "=...";
    } else if (!item.empty()) {
      kept += "...";
    }
    if (end == query.size()) return kept;
    kept += '&';
    query.remove_prefix(end + 1);
  }
}

}  // namespace

std::string UrlForTheLog(const std::string& text) {
  const std::size_t start = AuthorityStart(text);
  // The user part ends with the authority in a URL that parses, as libcurl reads it.
  const std::size_t end = text.find_first_of(Url::Parse(text) ? "/?#" : "?#", start);
  const std::size_t at = std::string_view(text).substr(start, end - start).rfind('@');
  const std::size_t host = at == std::string::npos ? start : start + at + 1;

  const std::size_t fragment = text.find('#', host);
  const std::size_t query = std::min(text.find('?', host), fragment);
  std::string logged = text.substr(0, start) + text.substr(host, query - host);
  if (query != fragment) {
    logged += "?" + WithoutValues(std::string_view(text).substr(query + 1, fragment - query - 1));
  }
  if (fragment != std::string::npos) logged += fragment + 1 < text.size() ? "#..." : "#";
  return logged;
}

std::optional<Url> Url::Parse(const std::string& text, int* error) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (const CURLUcode code = SetHttpUrl(url.get(), text)) {
    if (error) *error = code;
    return std::nullopt;
  }
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  return Url{.text = GetPart(url.get(), CURLUPART_URL),
             .secure = GetPart(url.get(), CURLUPART_SCHEME) == "https",
             .host = GetPart(url.get(), CURLUPART_HOST),
             .port = GetPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT),
             .path = GetPart(url.get(), CURLUPART_PATH)};
}

}  // namespace platform
