/*
 * Checks how a log message becomes a line of text and where that line lands: LogLine shapes it,
 * one channel writes it to a console stream and another appends it to a file behind a time stamp.
 * Messages are built by one helper, and the console is a temporary file whose content is read back
 * after the writes. The later tests enter through ApplicationBridge, and the one that sets up real
 * logging runs that setup in a child process.
 */
#include "desktop/win/application/log_channels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "proto/syncer.pb.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tuvo/application_bridge.h"

namespace tuvo {
namespace {

using testing::ElementsAre;
using testing::MatchesRegex;

// The cast lets a test pass a number that names no level, such as 9. The function is set to a
// fixed word so that the exact comparisons below would show it if it leaked into a line.
syncer::LogMessage Message(int level, const std::string& file, int line, const std::string& text) {
  syncer::LogMessage message;
  message.set_level(static_cast<syncer::LogMessage::Level>(level));
  message.set_file(file);
  message.set_line(line);
  message.set_function("ignored");
  message.set_message(text);
  return message;
}

// What a channel wrote to its console.
class Console {
 public:
  // A temporary file starts empty and vanishes when closed, so consoles share nothing between
  // tests.
  Console() : file_(std::tmpfile()) {}
  ~Console() { std::fclose(file_); }

  std::FILE* file() const { return file_; }
  // The rewind is needed between writing and reading the same stream. Reading on to the end leaves
  // the position there, so a later write still appends.
  std::string Text() const {
    std::rewind(file_);
    std::string text;
    // The character is held as an int so that the byte 0xFF stays distinct from EOF.
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* const file_;
};

TEST(LogChannelsTest, LineNamesLevelFileAndLine) {
  // The file name is what follows the last slash, backslash or drive colon: "c:bridge.cc" gives
  // "bridge.cc", and "dir/" gives an empty name. Level 9 gets the same label as level 4, and line
  // numbers of 0 and -1 are printed as they are.
  const struct {
    int level;
    const char* file;
    int line;
    const char* expected;
  } cases[] = {
      {0, "syncer/core/db/db.cc", 7, "DATA [db.cc:7] text"},
      {1, "C:\\src\\desktop\\bridge.cc", 12, "INFO [bridge.cc:12] text"},
      {2, "c:bridge.cc", 3, "WARN [bridge.cc:3] text"},
      {3, "bare.cc", 0, "ERROR [bare.cc:0] text"},
      {4, "dir/", -1,
       "NO"
       "COMMIT [:-1] text"},
      {9, "x.cc", 1,
       "NO"
       "COMMIT [x.cc:1] text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogLine(Message(c.level, c.file, c.line, "text")), c.expected) << c.file;
  }
}

// Level 4 has no colour of its own, so its line starts bare but still ends with the reset code.
// The reset stands before the line break.
TEST(LogChannelsTest, ConsoleColoursKnownLevelsAndAlwaysResets) {
  const Console console;
  ConsoleLogChannel channel(console.file(), /*colours=*/true);
  channel.AddMessage(Message(1, "a.cc", 1, "green"));
  channel.AddMessage(Message(3, "a.cc", 2, "red"));
  channel.AddMessage(Message(4, "a.cc", 3, "plain"));
  EXPECT_EQ(console.Text(),
            "\x1b[92mINFO [a.cc:1] green\x1b[0m\n"
            "\x1b[91mERROR [a.cc:2] red\x1b[0m\n"
            "NO"
            "COMMIT [a.cc:3] plain\x1b[0m\n");

  // With colours off, neither the colour nor the reset is written.
  const Console plain;
  ConsoleLogChannel uncoloured(plain.file(), /*colours=*/false);
  uncoloured.AddMessage(Message(2, "a.cc", 4, "warned"));
  EXPECT_EQ(plain.Text(), "WARN [a.cc:4] warned\n");
}

// The inner scope ends the first channel before the second opens the same path, which stands for
// two runs of the program. The first line must survive the second opening.
TEST(LogChannelsTest, FileAppendsStampedLinesAcrossRunsForItsOwnerAlone) {
  const test::TempFolder folder;
  const Console console;
  const std::string path = folder / "tuvo.log";
  {
    // With no umask to strip permission bits, the mode 0600 checked below has to come from the
    // channel itself.
    const test::NoUmask no_umask;
    FileLogChannel first_run(path, console.file());
    first_run.AddMessage(Message(1, "dir/a.cc", 5, "one"));
  }
  EXPECT_EQ(test::Permissions(path), "0600");
  FileLogChannel second_run(path, console.file());
  second_run.AddMessage(Message(2, "b.cc", 6, "two"));

  const std::string text = test::ReadFile(path);
  // The stamp ends at the seconds, with no fraction or zone. The match covers the whole text, so
  // an extra line would fail it.
  const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}";
  EXPECT_THAT(text, MatchesRegex(stamp + " INFO \\[a\\.cc:5\\] one\n" + stamp +
                                 " WARN \\[b\\.cc:6\\] two\n"));
  EXPECT_EQ(console.Text(), "");
}

TEST(LogChannelsTest, FileThatDoesNotOpenIsReportedOnceAndDropsLines) {
  const test::TempFolder folder;
  const Console console;
  // Nothing creates the folder "missing", so the file cannot be opened. The console gets the
  // report but not the message "lost".
  FileLogChannel channel(folder / "missing/tuvo.log", console.file());
  channel.AddMessage(Message(1, "a.cc", 1, "lost"));
  EXPECT_EQ(console.Text(), "ERROR Could not open log file for output.\n");
}

TEST(LogChannelsTest, HostLinesKeepTheirLevelAndBecomeValidText) {
  const test::LogCapture log;
  // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose three bytes are EF BF
  // BD. The unknown level 9 is kept as the key under which the line is found.
  ApplicationBridge::Log(9, "host.cs", 3, "Main", "bad \xFF byte");
  ApplicationBridge::Log(2, "host.cs", 4, "Main", "careful");
  EXPECT_THAT(log.Lines(static_cast<syncer::LogLevel>(9)), ElementsAre("bad \xEF\xBF\xBD byte"));
  EXPECT_THAT(log.Lines(syncer::LogLevel::WARN), ElementsAre("careful"));
}

// Counts matches that do not overlap, as the search resumes behind the last one. The line must not
// be empty, or the search would never advance.
std::size_t Count(std::string_view text, std::string_view line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string_view::npos;
       at = text.find(line, at + line.size())) {
    ++count;
  }
  return count;
}

// The child of a death test has channels of its own to register: the console, which it points at
// its standard error for the test to read, and the log file beside the executable.
TEST(LogChannelsDeathTest, LoggingIsInitializedOnceIntoConsoleAndFile) {
  // The line break is part of the text searched for, so a coloured console line, with its reset
  // code before the break, would not count.
  constexpr std::string_view LINE_ = "INFO [main.cc:5] A host line, logged once\n";
  const auto file_lines = [&] {
    return platform::Exists(DefaultLogFilePath())
               ? Count(test::ReadFile(DefaultLogFilePath()), LINE_)
               : 0;
  };
  // The log file outlives a run and may hold this line from earlier ones, so the test compares the
  // growth and not the total.
  const std::size_t before = file_lines();
  // The second initialization must not add a second set of channels, which would double the line.
  // Leaving through _Exit skips the normal shutdown, so the line must have been written out by the
  // time Log returns.
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ApplicationBridge::InitializeLogging();
        ApplicationBridge::InitializeLogging();
        ApplicationBridge::Log(1, "C:\\host\\main.cc", 5, "Main", "A host line, logged once");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      testing::Truly([&](const std::string& console) { return Count(console, LINE_) == 1; }));
  EXPECT_EQ(file_lines(), before + 1);
}

}  // namespace
}  // namespace tuvo
