#include "platform/http.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(HttpRedirectTest, NeverDowngradesAndKeepsTheTokenWithItsServer) {
  enum Outcome { REFUSED, WITH_TOKEN, WITHOUT_TOKEN };
  const struct {
    const char* from;
    int status;
    const char* to;
    Outcome outcome;
  } cases[] = {
      {"https://a.test/x", 302, "https://a.test:443/y?z", WITH_TOKEN},
      {"http://a.test/x", 301, "https://a.test/x", WITH_TOKEN},
      {"https://a.test/x", 307, "https://b.test/x", WITHOUT_TOKEN},
      {"https://a.test/x", 308, "https://a.test:8443/x", WITHOUT_TOKEN},
      {"https://a.test/x", 302, "https://a.test@b.test/x", WITHOUT_TOKEN},
      {"https://a.test/x", 302, "http://a.test/x", REFUSED},
      {"http://a.test/x", 302, "file:///etc/passwd", REFUSED},
      {"http://a.test/x", 302, "", REFUSED},
      {"http://a.test/x", 304, "http://a.test/y", REFUSED},
  };
  for (const auto& c : cases) {
    HttpCall call = {};
    call.url = Url::Parse(c.from).value();
    call.headers = {"Authorization: Bearer secret"};
    const bool followed = ApplyRedirect(c.status, c.to, &call);
    EXPECT_EQ(!followed              ? REFUSED
              : call.headers.empty() ? WITHOUT_TOKEN
                                     : WITH_TOKEN,
              c.outcome)
        << c.to;
  }
}

}  // namespace
}  // namespace platform
