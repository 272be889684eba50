/*
 * Checks ReplaceWithJoined, which puts a list of values in place of each match of a pattern,
 * directly in the given text. A blank follows each value, the last one too, and an empty list
 * gives the fallback, or nothing when that is null.
 */
#include "syncer/app/handlers/joined_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace syncer {
namespace {

google::protobuf::RepeatedPtrField<std::string> Field(const std::vector<std::string>& values) {
  return {values.begin(), values.end()};
}

// Values are inserted literally: "\\1$0" is not read as a group reference, and an inserted
// "{{SRC}}" is not replaced again.
TEST(ReplaceWithJoinedTest, EveryPlaceholderTakesTheValuesAsTheyAre) {
  const RE2 placeholder("\\{\\{SRC\\}\\}");
  const struct {
    std::string text;
    std::vector<std::string> values;
    const char* fallback;
    std::string replaced;
  } cases[] = {
      {"a {{SRC}}; b {{SRC}};", {"x", "y"}, nullptr, "a x y ; b x y ;"},
      {"a {{SRC}}; b {{SRC}};", {}, nullptr, "a ; b ;"},
      {"a {{SRC}};", {}, "'none'", "a 'none';"},
      // One empty value joins to a blank, which is not nothing.
      {"a {{SRC}};", {""}, "'none'", "a  ;"},
      {"a {{SRC}};", {"\\1$0", "{{SRC}}"}, nullptr, "a \\1$0 {{SRC}} ;"},
      {"no placeholder", {"x"}, nullptr, "no placeholder"},
      {"{{SRC}}{{SRC}}", {"x"}, nullptr, "x x "},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    ReplaceWithJoined(placeholder, &text, c.values, c.fallback);
    EXPECT_EQ(text, c.replaced) << c.text;
    text = c.text;
    // The overload for repeated fields must give the same text as the one for vectors.
    ReplaceWithJoined(placeholder, &text, Field(c.values), c.fallback);
    EXPECT_EQ(text, c.replaced) << c.text;
  }
}

TEST(ReplaceWithJoinedTest, TwoListsJoinInTurn) {
  const RE2 placeholder("%s");
  std::string text = "[%s]";
  ReplaceWithJoined(placeholder, &text, Field({"x", "y"}), Field({"z"}), nullptr);
  EXPECT_EQ(text, "[x y z ]");
  text = "[%s]";
  // The fallback applies only because both lists are empty.
  ReplaceWithJoined(placeholder, &text, Field({}), Field({}), "'self'");
  EXPECT_EQ(text, "['self']");
}

TEST(ReplaceWithJoinedTest, AnEmptyMatchEnds) {
  // The pattern matches the empty string before "a", before "b" and at the end, so "- " goes in
  // three times. The replacement must step on after an empty match, or it would not end.
  const RE2 anywhere("x*");
  std::string text = "ab";
  ReplaceWithJoined(anywhere, &text, std::vector<std::string>{"-"}, nullptr);
  EXPECT_EQ(text, "- a- b- ");
}

}  // namespace
}  // namespace syncer
