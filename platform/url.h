#pragma once

#include <optional>
#include <string>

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

}  // namespace platform
