#include "syncer/core/base/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <locale>

#include "proto/syncer.pb.h"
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

TEST(LogDeathTest, FailedCheckReachesStandardErrorWithoutAChannel) {
  const int answer = 41;
  EXPECT_EXIT(CHECK(answer == 42), testing::KilledBySignal(SIGABRT),
              R"(\[tests/syncer/core/base/log_test.cc:[0-9]+\] CHECK failed: answer == 42)"
              "\n");
}

}  // namespace
}  // namespace syncer
