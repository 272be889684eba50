#include "syncer/core/model/order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace syncer {
namespace {

TEST(OrderTest, GenerateFindsTheFirstStepThatFits) {
  const struct {
    const char* before;
    const char* after;
    const char* key;
  } cases[] = {
      {"", "", "aaa"},
      {"", "b", "a"},             // Decrement
      {"a", "", "b"},             // Increment
      {"z", "", "zaaaa"},         // Increment fails on all "z": suffix
      {"Zz", "", "aB"},           // Increment carries
      {"Az", "", "BB"},           // The carry writes "B"
      {"a", "c", "b"},            // Increment
      {"a", "b", "aaaaa"},        // Both steps fail, the suffix fits
      {"aZ", "b", "aa"},          // Increment from "Z" to "a"
      {"az", "b", "azaaaa"},      // Suffix
      {"Y", "Z", "Yaaaa"},        // Suffix
      {"Z", "a", "Zaaaa"},        // Nothing between "Z" and "a" is used
      {"aB", "b", "aC"},          // Increment
      {"aaa", "aaaa", "aaaZ"},    // Decrement
      {"aaa", "aab", "aaaaaaa"},  // Suffix
      {"", "aaa", "aaZ"},         // Decrement
      {"", "Ba", "BZ"},           // Decrement
      {"", "B", "Aaaaaaa"},       // Last resort
      {"", "BB", "BAaaaaaa"},     // Last resort
      {"a", "aB", "aAaaaaaa"},    // Last resort
      {"b", "a", "aaa"},          // Wrong order
      {"b", "b", "aaa"},          // Equal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Order::Generate(c.before, c.after), c.key) << c.before << " " << c.after;
  }
}

TEST(OrderTest, StepsKeepTheLengthAndNeverEndInA) {
  const struct {
    std::string (*step)(const std::string&);
    const char* key;
    const char* result;
  } cases[] = {
      {Order::Increment, "a", "b"},   {Order::Increment, "aZ", "aa"},
      {Order::Increment, "Az", "BB"}, {Order::Increment, "zz", ""},
      {Order::Decrement, "b", "a"},   {Order::Decrement, "aaa", "aaZ"},
      {Order::Decrement, "bB", "az"}, {Order::Decrement, "AB", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.step(c.key), c.result) << c.key;
}

TEST(OrderTest, IsBetweenRefusesTheKeyThatLeavesNoRoomBeforeIt) {
  EXPECT_FALSE(Order::IsBetween("aA", "a", ""));
  EXPECT_TRUE(Order::IsBetween("aB", "a", ""));
  EXPECT_FALSE(Order::IsBetween("", "", ""));
  EXPECT_FALSE(Order::IsBetween("b", "", "b"));
}

// Inserts, over and over, at positions picked by a fixed sequence, as users who drag things
// around do; every key must land between its neighbours and leave room for the next.
TEST(OrderTest, RepeatedInsertionsStayBetweenTheirNeighbours) {
  std::vector<std::string> keys;
  std::uint32_t state = 12345;
  for (int i = 0; i < 2000; ++i) {
    state = state * 1103515245 + 12345;
    // Often at either end, as at the top or the bottom of a folder.
    const std::size_t choice = (state >> 16) % (keys.size() + 3);
    const std::size_t slot = choice > keys.size() ? (choice % 2 ? 0 : keys.size()) : choice;
    const std::string before = slot == 0 ? "" : keys[slot - 1];
    const std::string after = slot == keys.size() ? "" : keys[slot];
    const std::string key = Order::Generate(before, after);
    ASSERT_NE(key.back(), 'A') << before << " " << after;
    ASSERT_TRUE(before.empty() || before < key) << before << " " << key;
    ASSERT_TRUE(after.empty() || key < after) << key << " " << after;
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(slot), key);
  }
}

TEST(OrderTest, KeyEndingInAFromTheServiceIsLoggedAndGetsTheDefault) {
  const test::LogCapture log;
  EXPECT_EQ(Order::Generate("", "A"), "aaa");
  EXPECT_THAT(log.Errors(), testing::ElementsAre("CHECK failed: after[after.size() - 1] == 'B'"));
}

TEST(OrderTest, ReversedKeysListTheLargestFirst) {
  const struct {
    const char* key;
    const char* reversed;
  } cases[] = {
      {"aaa", "ZZZ~"}, {"b", "Y~"}, {"bc", "YX~"}, {"AZaz", "zaZA~"}, {"a1", "Za~"}, {"", "~"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReverseOrderKey(c.key), c.reversed) << c.key;

  // A key that another begins with sorts after it reversed, as it sorts before it plain.
  EXPECT_GT(ReverseOrderKey("b"), ReverseOrderKey("bc"));
  EXPECT_GT(ReverseOrderKey("bc"), ReverseOrderKey("c"));
}

}  // namespace
}  // namespace syncer
