/*
 * Checks how text becomes search tokens: it is split, folded to lower case without accents and
 * stripped of leading punctuation, and invalid UTF-8 turns into an empty text with a logged error.
 */
#include "syncer/core/search/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace syncer {
namespace {

// Closing punctuation stays, as in "foo)", and a piece of punctuation alone gives no token. A
// no-break space separates words, but the ideographic space does not.
TEST(SearchTextTest, TokensIgnoreCaseAccentsAndLeadingPunctuation) {
  const struct {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", {}},
      {" Hello\tWorld\r\nhello ", {"hello", "world", "hello"}},
      {"e-mail/Inbox", {"e", "mail", "inbox"}},
      {"(foo) ... -- K++ #1 $5 «¿qué?»", {"foo)", "k++", "1", "5", "que?»"}},
      {"ÅNGSTRÖM-Straße İstanbul", {"angstrom", "straße", "istanbul"}},
      {"\u212A\u2126", {"kω"}},                                  // The Kelvin and Ohm signs.
      {"\u1F88 \u01C5 \u2160", {"\u0391", "\u01C5", "\u2160"}},  // Not upper-case letters.
      {"\uFF21 \uFB01 한국",
       {"\uFF41", "\uFB01", "한국"}},  // Neither compatibility forms nor Hangul fold.
      {"\u13A0 \U000104B0",
       {"\uAB70", "\U000104B0"}},  // Cherokee has case in Unicode 8; Osage came later.
      {"\U0001D160 \U0002FA1D", {"\U0001D158", "\U0002A600"}},
      {"a\u00A0b\u3000c", {"a", "b\u3000c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(AutocompleteTokenize(c.text), c.tokens) << c.text;
}

TEST(SearchTextTest, TextThatIsNotUtf8IsLoggedAndEmpty) {
  const test::LogCapture log;
  EXPECT_EQ(NormalizeText("a\b\xC3("), "");
  EXPECT_THAT(log.Errors(),
              testing::ElementsAre(R"(Error converting UTF-8 to UTF-32: \x61\x8\xc3\x28)"));
  // In turn: a stray continuation byte, a sequence cut short, an overlong form, a surrogate, a
  // value above U+10FFFF and a byte that UTF-8 never uses.
  for (const char* text :
       {"\x80", "a\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    EXPECT_EQ(NormalizeText(text), "");
  }
}

}  // namespace
}  // namespace syncer
