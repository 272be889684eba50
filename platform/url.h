#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An absolute http or https URL, whose scheme is read in any case.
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

// The scheme that `text` names, in lower case, as in "HTTP://host" or "ftp:/x"; empty for a text
// that names none. A scheme is a letter, then letters, digits, "+", "-" or ".", then ":" and "/":
// "host.test:8080/x" names none.
std::string SchemeOf(std::string_view text);

// `text`, a URL or what was meant to be one, as a log may show it. Of an http or https URL that
// parses, in any case of its scheme: all but its user name and password, with the value of each
// parameter of its path, each value of its query, and its fragment, replaced by "...". So
// "HTTPS://user:pw@host/bulk/1;sig=abc;v?sig=abc&page=2#top" is
// "HTTPS://host/bulk/1;sig=...;v?sig=...&page=...#...". A query's item without a "=" is all value;
// a path parameter without one is a name. Of any other text, only its scheme and host: what
// stands after the last "@" ahead of its query, up to its port or path, as in "ftp://host".
std::string UrlForTheLog(const std::string& text);

}  // namespace platform
