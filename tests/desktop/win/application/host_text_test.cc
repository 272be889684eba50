#include "desktop/win/application/host_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvo {
namespace {

using namespace std::string_literals;

TEST(HostTextTest, ReplacesEachIllFormedSubsequenceOnce) {
  const struct {
    std::string text;
    std::string valid;
  } cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"a\0b"s, "a\0b"s},                            // NUL is a character like any other.
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},    // é t é
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // U+1F600, four bytes.
      {"a\xFFz", "a\xEF\xBF\xBDz"},                  // A byte that begins nothing.
      {"a\x80\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},  // Lone continuations: one each.
      {"a\xE2\x82z", "a\xEF\xBF\xBDz"},              // A truncated three-byte character.
      {"\xE2\x82", "\xEF\xBF\xBD"},                  // ... at the end of the text.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // A surrogate: ED A0 is wrong.
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // Overlong "/".
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // Past U+10FFFF.
      {"\xF0\x9F\x98z", "\xEF\xBF\xBDz"},  // Three of four bytes.
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.text), c.valid) << c.text;
}

TEST(HostTextTest, EmptyTextIsAbsentOnlyWhereAsked) {
  EXPECT_EQ(ValidUtf8OrAbsent(""), std::nullopt);
  EXPECT_EQ(ValidUtf8OrAbsent("x\xFF"), "x\xEF\xBF\xBD");
}

TEST(HostTextTest, Base64IsStandardAndPadded) {
  const struct {
    std::string text;
    std::string base64;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xFB\xFF", "+/8="}};
  for (const auto& c : cases) {
    std::string text = c.text;
    Base64InPlace(&text);
    EXPECT_EQ(text, c.base64) << c.text;
  }
}

}  // namespace
}  // namespace tuvo
