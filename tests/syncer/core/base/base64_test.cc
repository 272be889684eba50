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
  };
  for (auto [data, text] : cases) {
    modp_b64_encode(data);
    EXPECT_EQ(data, text);
  }
}

}  // namespace
}  // namespace syncer
