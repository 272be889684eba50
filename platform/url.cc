#include "platform/url.h"

#include <curl/curl.h>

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

}  // namespace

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
