#include "platform/url.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SchemeOfTest, IsReadInAnyCaseAndOnlyWhereASlashFollows) {
  const struct {
    const char* url;
    const char* scheme;
  } cases[] = {
      {"HTTP://host.test", "http"}, {"Https://host.test", "https"},
      {"ftp:/host.test", "ftp"},    {"svn+SSH://host.test", "svn+ssh"},
      {"host.test:8080/x", ""},     {"user:pw@host.test/x", ""},
      {"host.test/x://y", ""},      {"1ftp://host.test", ""},
      {"://host.test", ""},         {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SchemeOf(c.url), c.scheme) << c.url;
}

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
      {"https://host.test/a@2x.png?v=1", "https://host.test/a@2x.png?v=..."},
      {"https://host.test/p?token&a=&&b=c=d", "https://host.test/p?...&a=...&&b=..."},
      {"https://host.test/p?#", "https://host.test/p?#"},
      {"https://host.test/p#access_token=abc?x=1", "https://host.test/p#..."},
      {"https://host.test/p?x=1#f", "https://host.test/p?x=...#..."},
      // A scheme in any case, and as many slashes after it as libcurl takes.
      {"HTTP://bulkuser:BULKPW@HOST/bulk/1?sig=abc", "HTTP://HOST/bulk/1?sig=..."},
      {"Https://user:pw@host.test", "Https://host.test"},
      {"hTTp:/user:pw@host.test/x", "hTTp:/host.test/x"},
      {"http:///user:pw@host.test?x=1", "http:///host.test?x=..."},
      {"http://user:pw@host.test#top", "http://host.test#..."},
      {"http://host\\@host.test/x", "http://host.test/x"},
      // The value of each parameter of a path's segment; a segment or a parameter without one
      // stays.
      {"https://host.test/bulk/1;sig=SECRET", "https://host.test/bulk/1;sig=..."},
      {"https://host.test/a;b/c;x=1=2;y;;z=/d=e;?q=1;w=2",
       "https://host.test/a;b/c;x=...;y;;z=.../d=e;?q=..."},
      {"https://host.test/bulk=1/;sig=abc", "https://host.test/bulk=1/;sig=..."},
      // Anything else, as no more than its scheme and its host: a user part ends at the last "@"
      // ahead of the query at the latest.
      {"ftp://user:pw@host.test/x;type=a?sig=abc", "ftp://host.test"},
      {"ftp:/user:pw@host.test/x", "ftp:/host.test"},
      {"http://us%40er:pa@ss@[::1]:80/", "http://[::1]"},
      {"http://user:pass/word@host.test/a b?sig=abc", "http://host.test"},
      {"http://user:pa?ss@host.test/", "http://user"},
      {"user:password@host.test/x?sig=abc", "host.test"},
      {"127.0.0.1/x", "127.0.0.1"},
      {"host.test:8080/x;sig=abc", "host.test"},
      {"file:///etc/passwd?sig=abc", "file://"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlForTheLog(c.url), c.logged) << c.url;
}

}  // namespace
}  // namespace platform
