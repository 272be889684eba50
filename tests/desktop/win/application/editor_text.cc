/*
 * Turns the base64 text that the editor is handed back into the message inside it, so that tests
 * can inspect it. Decoding gives a JavaScript call, Arguments strips the expected function name
 * and the closing parenthesis, and what is left is parsed as PbLite. A mismatch is recorded as a
 * non-fatal failure.
 */
#include "tests/desktop/win/application/editor_text.h"

#include <gtest/gtest.h>

#include <charconv>

namespace test {
namespace {

constexpr std::string_view MESSAGE_CALL_ = "platform.native.bridge.handleMessage(";
constexpr std::string_view REPLY_CALL_ = "platform.native.bridge.invokeResponseCallback(";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The text between `call` and the closing parenthesis.
std::string_view Arguments(std::string_view text, std::string_view call) {
  if (!text.starts_with(call) || !text.ends_with(")")) {
    ADD_FAILURE() << "Not a call of " << call << ": " << text;
    return "";
  }
  text.remove_prefix(call.size());
  text.remove_suffix(1);
  return text;
}

}  // namespace

std::string Base64Decode(std::string_view text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int sextet = Sextet(c);
    // Padding and other characters outside the alphabet are skipped without a report.
    if (sextet < 0) continue;
    bits = bits << 6 | static_cast<std::uint32_t>(sextet);
    count += 6;
    // After two sextets there are 12 bits: the upper 8 become a byte and 4 wait for the next
    // sextet, so four sextets make three bytes.
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

proto::bridge::ToJs ToJsOf(const std::string& base64) {
  const std::string text = Base64Decode(base64);
  proto::bridge::ToJs message;
  EXPECT_TRUE(message.ParsePartialFromPbLiteString(Arguments(text, MESSAGE_CALL_))) << text;
  return message;
}

Reply ReplyOf(const std::string& base64) {
  const std::string text = Base64Decode(base64);
  std::string_view arguments = Arguments(text, REPLY_CALL_);
  Reply reply;
  // Parsing stops at the first character that is not part of the number: `12,[1]` gives the id 12
  // and leaves `end` at the comma.
  const auto [end, error] =
      std::from_chars(arguments.data(), arguments.data() + arguments.size(), reply.request_id);
  EXPECT_EQ(error, std::errc()) << text;
  arguments.remove_prefix(static_cast<std::size_t>(end - arguments.data()));
  EXPECT_TRUE(arguments.starts_with(",")) << text;
  arguments.remove_prefix(1);
  reply.pblite = std::string(arguments);
  EXPECT_TRUE(reply.response.ParsePartialFromPbLiteString(arguments)) << text;
  return reply;
}

}  // namespace test
