#include "syncer/core/base/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <locale>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/core/base/log_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"

namespace syncer {
namespace {

using Messages = google::protobuf::RepeatedPtrField<LogMessage>;
using testing::ElementsAre;

TEST(LogTest, MessageCarriesItsSiteAndIgnoresTheHostsLocale) {
  struct Grouping : std::numpunct<char> {
    std::string do_grouping() const override { return "\3"; }
  };
  const test::ManualClock clock;
  const test::LogCapture log;
  const std::locale before = std::locale::global(std::locale(std::locale(), new Grouping));
  LOG(WARN) << 12345 << " " << 0.5 << " " << LogLevel::ERROR;
  const int line = __LINE__ - 1;
  std::locale::global(before);

  Messages messages;
  Log::instance().GetMessages(&messages, 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].message(), "12345 0.5 3");
  EXPECT_EQ(messages[0].level(), LogMessage::WARN);
  EXPECT_EQ(messages[0].file(), "tests/syncer/core/base/log_test.cc");
  EXPECT_EQ(messages[0].line(), line);
  EXPECT_THAT(messages[0].function(), testing::HasSubstr("::TestBody()"));
  EXPECT_EQ(messages[0].time(), test::ManualClock::START_USEC_);
}

TEST(LogTest, RetainsTheNewestMessages) {
  const test::LogCapture log;
  for (int i = 0; i <= 200; ++i) LOG(DATA) << i;

  Messages all;
  Log::instance().GetMessages(&all, 0);
  ASSERT_EQ(all.size(), 200);
  EXPECT_EQ(all[0].message(), "200");
  EXPECT_EQ(all[199].message(), "1");

  Messages topped_up;
  topped_up.Add();
  Log::instance().GetMessages(&topped_up, 2);
  ASSERT_EQ(topped_up.size(), 2);
  EXPECT_EQ(topped_up[1].message(), "200");
}

TEST(LogTest, ChannelMayLog) {
  struct Echo : Log::Channel {
    void AddMessage(const LogMessage& message) override {
      if (message.message() == "ping") LOG(INFO) << "pong";
    }
  };
  const test::LogCapture first;
  Log::instance().AddChannel(std::make_shared<Echo>());
  const test::LogCapture last;
  LOG(INFO) << "ping";
  EXPECT_THAT(first.Lines(LogLevel::INFO), ElementsAre("ping", "pong"));
  EXPECT_THAT(last.Lines(LogLevel::INFO), ElementsAre("pong", "ping"));
}

// Whatever a message quotes, a status, a file's text or a URL, it stays one line that reads as it
// is, however long.
TEST(LogTest, MessageShowsWhatWouldMakeItReadOtherThanItIsAsBytes) {
  const test::LogCapture log;
  const std::string long_name(1000, 'a');
  LOG(ERROR) << "Could not read " << long_name
             << ": \"1\n[forged] SYNCER Opened\x1b[2J\xe2\x80\xae\"";

  Messages messages;
  Log::instance().GetMessages(&messages, 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0].message(), "Could not read " + long_name +
                                       ": \"1\\x0a[forged] SYNCER Opened\\x1b[2J\\xe2\\x80\\xae\"");
}

// What would make a line read other than it is shows as its bytes: every format character, and
// every filler that shows as nothing.
TEST(ForTheLogTest, ShowsWhatWouldMakeALineReadOtherThanItIsAsBytes) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"right-to-left override", "(\xe2\x80\xae)", "(\\xe2\\x80\\xae)"},
      {"left-to-right embedding", "\xe2\x80\xaa", "\\xe2\\x80\\xaa"},
      {"left-to-right isolate", "\xe2\x81\xa6", "\\xe2\\x81\\xa6"},
      {"pop directional isolate", "\xe2\x81\xa9", "\\xe2\\x81\\xa9"},
      {"right-to-left mark", "\xe2\x80\x8f", "\\xe2\\x80\\x8f"},
      {"Arabic letter mark", "\xd8\x9c", "\\xd8\\x9c"},
      {"line separator", "\xe2\x80\xa8", "\\xe2\\x80\\xa8"},
      {"paragraph separator", "\xe2\x80\xa9", "\\xe2\\x80\\xa9"},
      {"zero-width space", "\xe2\x80\x8b", "\\xe2\\x80\\x8b"},
      {"zero-width joiner", "\xe2\x80\x8d", "\\xe2\\x80\\x8d"},
      {"word joiner", "\xe2\x81\xa0", "\\xe2\\x81\\xa0"},
      {"invisible plus", "\xe2\x81\xa4", "\\xe2\\x81\\xa4"},
      {"byte order mark", "\xef\xbb\xbf", "\\xef\\xbb\\xbf"},
      {"soft hyphen", "a\xc2\xad-", "a\\xc2\\xad-"},
      {"combining grapheme joiner", "a\xcd\x8f", "a\\xcd\\x8f"},
      {"Arabic number sign", "\xd8\x80", "\\xd8\\x80"},
      {"Syriac abbreviation mark", "\xdc\x8f", "\\xdc\\x8f"},
      {"Hangul choseong filler", "\xe1\x85\x9f", "\\xe1\\x85\\x9f"},
      {"Hangul jungseong filler", "\xe1\x85\xa0", "\\xe1\\x85\\xa0"},
      {"Khmer inherent vowel", "\xe1\x9e\xb4", "\\xe1\\x9e\\xb4"},
      {"Mongolian vowel separator", "\xe1\xa0\x8e", "\\xe1\\xa0\\x8e"},
      {"Mongolian free variation selector four", "\xe1\xa0\x8f", "\\xe1\\xa0\\x8f"},
      {"inhibit symmetric swapping", "\xe2\x81\xaa", "\\xe2\\x81\\xaa"},
      {"Hangul filler", "\xe3\x85\xa4", "\\xe3\\x85\\xa4"},
      {"variation selector 16", "\xef\xb8\x8f", "\\xef\\xb8\\x8f"},
      {"halfwidth Hangul filler", "\xef\xbe\xa0", "\\xef\\xbe\\xa0"},
      {"interlinear annotation anchor", "\xef\xbf\xb9", "\\xef\\xbf\\xb9"},
      {"interlinear annotation terminator", "\xef\xbf\xbb", "\\xef\\xbf\\xbb"},
      {"Kaithi number sign", "\xf0\x91\x82\xbd", "\\xf0\\x91\\x82\\xbd"},
      {"Egyptian hieroglyph vertical joiner", "\xf0\x93\x90\xb0", "\\xf0\\x93\\x90\\xb0"},
      {"shorthand format letter overlap", "\xf0\x9b\xb2\xa0", "\\xf0\\x9b\\xb2\\xa0"},
      {"musical symbol begin beam", "\xf0\x9d\x85\xb3", "\\xf0\\x9d\\x85\\xb3"},
      {"language tag", "\xf3\xa0\x80\x81", "\\xf3\\xa0\\x80\\x81"},
      {"tag latin capital letter A", "\xf3\xa0\x81\x81", "\\xf3\\xa0\\x81\\x81"},
      {"cancel tag", "\xf3\xa0\x81\xbf", "\\xf3\\xa0\\x81\\xbf"},
      {"variation selector 17", "\xf3\xa0\x84\x80", "\\xf3\\xa0\\x84\\x80"},
      // Their neighbours show as they are, and so do letters, ideographs and emoji, at the edges
      // of those ranges too.
      {"hyphen", "\xe2\x80\x90", "\xe2\x80\x90"},
      {"narrow no-break space", "\xe2\x80\xaf", "\xe2\x80\xaf"},
      {"Arabic semicolon", "\xd8\x9b", "\xd8\x9b"},
      {"e with acute", "\xc3\xa9", "\xc3\xa9"},
      {"letters", "Ada Lovelace", "Ada Lovelace"},
      {"the sign before the soft hyphen", "\xc2\xac", "\xc2\xac"},
      {"a combining acute accent", "e\xcc\x81", "e\xcc\x81"},
      {"Arabic letters", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"},
      {"Hangul syllables", "\xed\x95\x9c\xea\xb8\x80", "\xed\x95\x9c\xea\xb8\x80"},
      {"a Hangul letter after the filler", "\xe3\x85\xa5", "\xe3\x85\xa5"},
      {"ideographs", "\xe6\xbc\xa2\xe5\xad\x97", "\xe6\xbc\xa2\xe5\xad\x97"},
      {"an ideograph of the supplementary plane", "\xf0\xa0\x80\x80", "\xf0\xa0\x80\x80"},
      {"an emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"the replacement character", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"a private use character after the tags", "\xf3\xb0\x80\x80", "\xf3\xb0\x80\x80"},
  };
  for (const auto& c : cases) {
    const std::string shown = ForTheLog(c.text);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(ForTheLog(shown), shown) << c.name;
  }
}

// A status that repeats the store's path keeps it whole, however long: the bound falls on the rest,
// on the text that a file gave after it. Shown again, each comes back as it is.
TEST(ForTheLogTest, KeepsThePathWholeAndBoundsTheRest) {
  const std::string path = "/home/" + std::string(500, 'p') + "/u.2.0";
  const std::string odd_path = "/home/a\nb";
  const std::string long_text(1000, 'x'), shown_long_text(397, 'x');
  const struct {
    const char* name;
    std::vector<std::string> text;  // Joined.
    std::string_view whole;
    std::vector<std::string> shown;
  } cases[] = {
      {"a short status",
       {"IO error: ", path, "/MANIFEST-000009: No such file"},
       path,
       {"IO error: ", path, "/MANIFEST-000009: No such file"}},
      // "IO error: " takes 10 bytes of the 400, and "..." 3.
      {"a long text after the path",
       {"IO error: ", path, "/", long_text, ": gone"},
       path,
       {"IO error: ", path, "/", std::string(386, 'x'), "..."}},
      {"the path twice",
       {"Corruption: ", path, "/000005.ldb, ", path, "/000007.ldb"},
       path,
       {"Corruption: ", path, "/000005.ldb, ", path, "/000007.ldb"}},
      {"a long text before the path", {long_text, path}, path, {shown_long_text, "..."}},
      {"no path", {long_text}, path, {shown_long_text, "..."}},
      {"a path that the log escapes",
       {"IO error: ", odd_path, "/CURRENT\x01"},
       odd_path,
       {"IO error: /home/a\\x0ab/CURRENT\\x01"}},
  };
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += part;
    return text;
  };
  for (const auto& c : cases) {
    const std::string shown = ForTheLog(joined(c.text), c.whole);
    EXPECT_EQ(shown, joined(c.shown)) << c.name;
    EXPECT_EQ(ForTheLog(shown, c.whole), shown) << c.name;
  }
}

TEST(LogDeathTest, FailedCheckReachesStandardErrorWithoutAChannel) {
  const int answer = 41;
  EXPECT_EXIT(CHECK(answer == 42), testing::KilledBySignal(SIGABRT),
              R"(\[tests/syncer/core/base/log_test.cc:[0-9]+\] CHECK failed: answer == 42)"
              "\n");
}

}  // namespace
}  // namespace syncer
