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

bool IsSchemeCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The length of the scheme that `text` names, without its ":"; 0 if it names none.
std::size_t SchemeLength(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  const std::size_t end =
      std::find_if_not(text.begin(), text.end(), IsSchemeCharacter) - text.begin();
  return text.substr(end).starts_with(":/") ? end : 0;
}

// The items of `list`, which `separator` divides, each with its value replaced by "...": all that
// follows its first "=", or, if it has none and `bare_is_value`, all of it. So with "&" "a=1&b&c="
// is "a=...&...&c=...". An empty item stays empty.
std::string WithoutValues(std::string_view list, char separator, bool bare_is_value) {
  std::string kept;
  for (;;) {
    const std::size_t end = std::min(list.find(separator), list.size());
    const std::string_view item = list.substr(0, end);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos) {
      kept += item.substr(0, equals);
      kept += "=...";
    } else if (!item.empty()) {
      kept += bare_is_value ? std::string_view("...") : item;
    }
    if (end == list.size()) return kept;
    kept += separator;
    list.remove_prefix(end + 1);
  }
}

// A path with the value of each parameter of its segments replaced by "...": "/a;x=1;y/b=2" is
// "/a;x=...;y/b=2". A segment's parameters follow its first ";", and each further one.
std::string PathWithoutValues(std::string_view path) {
  std::string kept;
  for (;;) {
    const std::size_t end = std::min(path.find('/'), path.size());
    const std::string_view segment = path.substr(0, end);
    const std::size_t parameters = std::min(segment.find(';'), segment.size());
    kept += segment.substr(0, parameters);
    if (parameters < segment.size()) {
      kept += ';';
      kept += WithoutValues(segment.substr(parameters + 1), ';', /*bare_is_value=*/false);
    }
    if (end == path.size()) return kept;
    kept += '/';
    path.remove_prefix(end + 1);
  }
}

// A text that is no URL, as its scheme and what may be its host. A user part, if there is one,
// cannot be told from a path: it ends at the last "@" ahead of the query at the latest.
std::string SchemeAndHost(std::string_view text) {
  std::size_t start = SchemeLength(text);
  if (start > 0) {
    ++start;
    for (int slash = 0; slash < 2 && text.substr(start).starts_with('/'); ++slash) ++start;
  }
  const std::size_t query = text.find_first_of("?#", start);
  const std::size_t at = text.substr(start, query - start).rfind('@');
  const std::size_t host = at == std::string_view::npos ? start : start + at + 1;
  const std::size_t bracket = text.substr(host).starts_with('[') ? text.find(']', host) : host;
  const std::size_t end = bracket != std::string_view::npos && bracket > host
                              ? bracket + 1
                              : text.find_first_of(":/\\?#", host);
  std::string logged(text.substr(0, start));
  logged += text.substr(host, end - host);
  return logged;
}

}  // namespace

std::string SchemeOf(std::string_view text) {
  std::string scheme(text.substr(0, SchemeLength(text)));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

std::string UrlForTheLog(const std::string& text) {
  if (!Url::Parse(text)) return SchemeAndHost(text);

  // Cut as libcurl reads it: after the scheme's ":" come one to three "/", then the authority up
  // to the next "/", "?" or "#", whose user part ends at its first "@".
  const std::string_view url = text;
  const std::size_t start = url.find_first_not_of('/', url.find(':') + 1);
  const std::size_t path = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(start, path - start).find('@');
  const std::size_t host = at == std::string_view::npos ? start : start + at + 1;

  const std::size_t fragment = url.find('#', path);
  const std::size_t query = std::min(url.find('?', path), fragment);
  std::string logged(url.substr(0, start));
  logged += url.substr(host, path - host);
  logged += PathWithoutValues(url.substr(path, query - path));
  if (query != fragment) {
    logged += '?';
    logged += WithoutValues(url.substr(query + 1, fragment - query - 1), '&',
                            /*bare_is_value=*/true);
  }
  if (fragment != std::string_view::npos) logged += fragment + 1 < url.size() ? "#..." : "#";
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
