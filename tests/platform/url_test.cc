#include "platform/url.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(UrlForTheLogTest, KeepsNoUserPartAndNoValue) {
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"https://host.test/bulk", "https://host.test/bulk"},
      {"https://host.test", "https://host.test"},
      {"https://user:password@host.test/bulk?sig=abc&page=2",
       "https://host.test/bulk?sig=...&page=..."},
      {"http://user@127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"http://us%40er:pa@ss@[::1]:80/", "http://[::1]:80/"},
      {"https://host.test/a@2x.png?v=1", "https://host.test/a@2x.png?v=..."},
      {"https://host.test/p?token&a=&&b=c=d", "https://host.test/p?...&a=...&&b=..."},
      {"https://host.test/p?#", "https://host.test/p?#"},
      {"https://host.test/p#access_token=abc?x=1", "https://host.test/p#..."},
      {"https://host.test/p?x=1#f", "https://host.test/p?x=...#..."},
      // Texts that do not parse: all before the last "@" ahead of the query may be a user part.
      {"http://user:pass/word@host.test/a b?sig=abc", "http://host.test/a b?sig=..."},
      {"user:password@host.test/x?sig=abc", "host.test/x?sig=..."},
      {"127.0.0.1/x", "127.0.0.1/x"},
      {"file:///etc/passwd?sig=abc", "file:///etc/passwd?sig=..."},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlForTheLog(c.url), c.logged) << c.url;
}

}  // namespace
}  // namespace platform
