/*
 * Runs two text parsers over tables of short inputs, well formed and broken, and compares the
 * whole result of each.
 */
#include "syncer/core/model/session_fields.h"

#include <gtest/gtest.h>

#include <limits>

namespace syncer {
namespace {

// A thread listed twice keeps its last number, a missing or unreadable number counts as 0, and one
// too large stops at the maximum.
TEST(SessionFieldsTest, MessagingListsThreadsWithTheirNumbers) {
  using Entries = std::map<std::string, std::int64_t>;
  const struct {
    const char* text;
    Entries entries;
  } cases[] = {
      {"t1-5,t2,t1-7", {{"t1", 7}, {"t2", 0}}},
      {"t1- 12x", {{"t1", 12}}},
      {"t1--3", {{"t1", -3}}},
      {"t1-+4-2", {{"t1", 4}}},
      {"t1-x", {{"t1", 0}}},
      {"t1,", {{"t1", 0}, {"", 0}}},
      {"t1-99999999999999999999", {{"t1", std::numeric_limits<std::int64_t>::max()}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseMessaging(c.text), c.entries) << c.text;
}

// In the first case the last ten characters are one short of an id and are dropped.
TEST(SessionFieldsTest, FolderUnionHoldsElevenCharacterIdsEachWithASeparator) {
  const struct {
    const char* text;
    std::vector<std::string> ids;
  } cases[] = {
      {"AAAAAAAAAAA,BBBBBBBBBBB,CCCCCCCCCC", {"AAAAAAAAAAA", "BBBBBBBBBBB"}},
      {"AAAAAAAAAAA", {"AAAAAAAAAAA"}},
      {"AAAAAAAAAA", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderUnionIds(c.text), c.ids) << c.text;
}

}  // namespace
}  // namespace syncer
