// The schema's names of a handler's messages: MOVE_FOLDER takes "proto.handlers.MoveFolder.Request"
// and answers "proto.handlers.MoveFolder.Response". For the tests and tools that speak of the
// handlers' lite messages through descriptors.

#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace test {

// "proto.handlers.MoveFolder." for "MOVE_FOLDER": the prefix of both messages' names.
inline std::string HandlerMessages(std::string_view handler_name) {
  std::string name = "proto.handlers.";
  bool word_start = true;
  for (const char c : handler_name) {
    if (c == '_') {
      word_start = true;
      continue;
    }
    name += word_start ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    word_start = false;
  }
  return name + ".";
}

}  // namespace test
