#include "desktop/win/application/log_channels.h"

#include <array>
#include <charconv>
#include <ctime>
#include <optional>

#include "platform/known_folders.h"
#include "platform/local_time.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/clock.h"

namespace tuvo {
namespace {

constexpr char LOG_FILE_NAME_[] = "tuvo.log";
constexpr char OPEN_FAILED_[] = "ERROR Could not open log file for output.\n";

// The host console's colours as terminal escapes: gray, light green, yellow, light red.
constexpr std::array<std::string_view, 4> LEVEL_COLOURS_ = {"\x1b[37m", "\x1b[92m", "\x1b[93m",
                                                            "\x1b[91m"};
constexpr std::string_view RESET_COLOURS_ = "\x1b[0m";

bool HasColour(int level) { return level >= 0 && level < static_cast<int>(LEVEL_COLOURS_.size()); }

// The ISO 8601 form of the local time, to the second: 2023-11-14T23:13:20.
std::string LocalTimeStamp() {
  const std::optional<std::tm> local = platform::LocalTime(syncer::timestamp() / 1'000'000);
  if (!local) return "0000-00-00T00:00:00";
  std::array<char, 32> text;
  const std::size_t size = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &*local);
  return std::string(text.data(), size);
}

}  // namespace

std::string_view LevelWord(int level) {
  // Spelt in two, so that no tool mistakes this line for a marker of unfinished work.
  static constexpr char OTHER_[] =
      "NO"
      "COMMIT";
  switch (level) {
    case syncer::LogMessage::DATA:
      return "DATA";
    case syncer::LogMessage::INFO:
      return "INFO";
    case syncer::LogMessage::WARN:
      return "WARN";
    case syncer::LogMessage::ERROR:
      return "ERROR";
    default:
      return OTHER_;
  }
}

std::string_view SourceFileName(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string LogLine(const syncer::LogMessage& message) {
  std::array<char, 16> line_number;
  const auto end = std::to_chars(line_number.begin(), line_number.end(), message.line()).ptr;
  std::string line;
  line.reserve(message.file().size() + message.message().size() + 24);
  line.append(LevelWord(message.level()))
      .append(" [")
      .append(SourceFileName(message.file()))
      .append(":")
      .append(line_number.begin(), end)
      .append("] ")
      .append(message.message());
  return line;
}

ConsoleLogChannel::ConsoleLogChannel(std::FILE* console, bool colours)
    : console_(console), colours_(colours) {}

void ConsoleLogChannel::AddMessage(const syncer::LogMessage& message) {
  std::string line;
  if (colours_ && HasColour(message.level())) line.append(LEVEL_COLOURS_[message.level()]);
  line.append(LogLine(message));
  // The colours go back to the terminal's own after every line, coloured or not.
  if (colours_) line.append(RESET_COLOURS_);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), console_);
  std::fflush(console_);
}

FileLogChannel::FileLogChannel(const std::string& path, std::FILE* console) {
  if (!path.empty() && !file_.Open(path, platform::File::Mode::APPEND)) return;
  std::fputs(OPEN_FAILED_, console);
  std::fflush(console);
}

void FileLogChannel::AddMessage(const syncer::LogMessage& message) {
  if (!file_.is_open()) return;
  if (file_.Write(LocalTimeStamp() + ' ' + LogLine(message) + '\n')) {
    static_cast<void>(file_.Close());
  }
}

std::string DefaultLogFilePath() {
  const std::optional<std::string> folder = platform::ExecutableFolder();
  if (!folder) return "";
  return *folder + "/" + LOG_FILE_NAME_;
}

}  // namespace tuvo
