#include "syncer/core/base/base64.h"

#include <gtest/gtest.h>

namespace syncer {
namespace {

TEST(Base64Test, EncodesWithPadding) {
  const struct {
    std::string data;
    const char* text;
  } cases[] = {
      {"", ""},
      {"\xFF", "/w=="},
      {"fo", "Zm8="},
      {"abc", "YWJj"},
      {{"\xFB\xEF\xBE\0", 4}, "++++AA=="},
      // Long enough to take six bytes at a step, with every bit of the steps' words set.
      {{"\xFB\xEF\xBE\xFB\xEF\xBE\xFB\xEF\xBE\xFB\xEF\xBE\0", 13}, "++++++++++++++++AA=="},
      {{"\0%Jo\x94\xB9\xDE\xFF\xFF\xFF\xFF\xFF", 12}, "ACVKb5S53v//////"},
      {"The quick brown fox jumps over the lazy dog",
       "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZw=="},
  };
  for (auto [data, text] : cases) {
    modp_b64_encode(data);
    EXPECT_EQ(data, text);
  }
}

}  // namespace
}  // namespace syncer
