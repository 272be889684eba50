#include "syncer/core/base/id.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace syncer {
namespace {

using namespace proto::id;
using testing::ElementsAre;
using testing::MatchesRegex;

TEST(IdTest, FormDecidesKindAndPermanence) {
  enum Form { OTHER, TEMP, PERMANENT };
  const struct {
    const char* id;
    Type kind;
    Form form;
  } cases[] = {
      {"abcAD000001", MESSAGE, OTHER},
      {"abc9c000001", COMPANY, OTHER},
      {"abcA9000001", static_cast<Type>(61), OTHER},
      {"abcA-000001", ID::NO_TYPE_, OTHER},
      {"abcBD000001", ID::NO_TYPE_, OTHER},
      {"abcAD0000012", ID::NO_TYPE_, OTHER},
      {"", ID::NO_TYPE_, OTHER},
      {"navigation:", ID::NO_TYPE_, OTHER},
      {"navigation:x", NAVIGATION_OBJECT, OTHER},
      {"sr:", ID::NO_TYPE_, OTHER},
      {"sr:AD000001", ORBISPHERE_RECORD, OTHER},
      {"temp:D", ID::NO_TYPE_, OTHER},
      {"temp:D1", MESSAGE, TEMP},
      {"temp:-12", ID::NO_TYPE_, TEMP},
      {"temp:C:a", SECTION, TEMP},
      {"temp:C:ab", SECTION, PERMANENT},
      {"s:", CELL_SECTION, OTHER},
      {"temp:s:a", static_cast<Type>(44), TEMP},
      {"temp:s:abc", CELL_SECTION, TEMP},  // No column: must still come to an end.
      {"temp:s:r;c", CELL_SECTION, PERMANENT},
      {"temp:s:temp:C:row;temp:C:col", CELL_SECTION, PERMANENT},
      {"temp:s:temp:D12;c", CELL_SECTION, TEMP},
      {"temp:s:r;temp:D12", CELL_SECTION, TEMP},
      {"temp:s:r;temp:s:r;c", CELL_SECTION, PERMANENT},
      {"temp:s:r;temp:s:abc", CELL_SECTION, TEMP},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ID::Type(c.id), c.kind) << c.id;
    EXPECT_EQ(ID::IsTempId(c.id), c.form == TEMP) << c.id;
    EXPECT_EQ(ID::IsNewSectionId(c.id), c.form == PERMANENT) << c.id;
  }
}

TEST(IdTest, DeeplyNestedCellIdDoesNotExhaustTheStack) {
  std::string id;
  for (int i = 0; i < 500'000; ++i) id += "temp:s:r;";
  EXPECT_TRUE(ID::IsNewSectionId(id + "c"));
  EXPECT_TRUE(ID::IsTempId(id + "temp:D12"));
}

TEST(IdTest, CellIdSplitsAtItsFirstSemicolon) {
  const struct {
    const char *id, *row, *column;
  } cases[] = {
      {"s:r;c;d", "r", "c;d"}, {"temp:s:r;c", "r", "c"}, {"s:r", "r", "s:r"},
      {"s:", "", "s:"},        {"s", "", "s"},           {"temp:s:;", "mp:s:", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ID::GetRowId(c.id), c.row) << c.id;
    EXPECT_EQ(ID::GetColId(c.id), c.column) << c.id;
  }
}

TEST(IdTest, KindWithoutCharacterIsReportedNotFatal) {
  const test::LogCapture log;
  EXPECT_EQ(ID::CharFromType(static_cast<Type>(61)), '9');
  EXPECT_THAT(log.Errors(), ElementsAre());
  EXPECT_EQ(ID::CharFromType(static_cast<Type>(62)), std::nullopt);
  EXPECT_THAT(log.Errors(), ElementsAre("CHECK failed: type < 62"));
  EXPECT_EQ(ID::CharFromType(static_cast<Type>(-1)), std::nullopt);
}

TEST(IdTest, NewIdsHaveTheirForms) {
  EXPECT_THAT(ID::NewTempId(FOLDER), MatchesRegex("temp:O[0-9a-f]{31}"));
  EXPECT_NE(RandomHexId(), RandomHexId());
  EXPECT_THAT(ID::NewTempThreadId(ID::EncodeShortCode(ID::RandomShortCodeNumber())),
              MatchesRegex("temp:A:[A-Za-f]{3}[0-9a-f]{32}"));
  EXPECT_EQ(ID::EncodeShortCode(1024 + 2 * 32 + 3), "BCD");
  EXPECT_EQ(ID::EncodeShortCode(0xFFFF), "fff");
}

}  // namespace
}  // namespace syncer
