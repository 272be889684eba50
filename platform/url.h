#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An absolute http or https URL.
struct Url {
  // Absent for any other text; `error`, if given, then receives the parser's code. A user name and
  // a password in the text are dropped.
  static std::optional<Url> Parse(const std::string& text, int* error = nullptr);

  // The whole URL, with its query.
  std::string text;
  bool secure = false;
  std::string host;
  std::string port;
  std::string path;
};

// `text`, a URL or what was meant to be one, as a log may show it: without its user name and
// password, and with each value of its query, and its fragment, replaced by "...". So
// "https://user:password@host/bulk?sig=abc&page=2#top" is "https://host/bulk?sig=...&page=...#...";
// a query's item without a "=" is all value. Of a text that does not parse, all up to the last
// "@" before its query goes: there a user part cannot be told from a path.
std::string UrlForTheLog(const std::string& text);

}  // namespace platform
