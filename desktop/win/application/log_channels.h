// The two outputs of the engine's log for the desktop host: coloured lines on the console, and
// lines appended to a log file that every run of the host shares.
//
// The log calls a channel under its own lock, so for one message at a time: the channels take no
// lock. Neither reports a failure back; a channel that fails drops its lines and the other goes on.

#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "syncer/core/base/log.h"

namespace tuvo {

// The word that a line gives the level: DATA, INFO, WARN, ERROR, and one word of its own for any
// other value.
std::string_view LevelWord(int level);
// The last component of a source path: what follows the last "\", "/" or ":".
std::string_view SourceFileName(std::string_view path);
// "LEVEL [file:line] text", the line of both channels.
std::string LogLine(const syncer::LogMessage& message);

// Writes each line to `console`, in the level's colour when `colours` is set.
class ConsoleLogChannel final : public syncer::Log::Channel {
 public:
  ConsoleLogChannel(std::FILE* console, bool colours);

  void AddMessage(const syncer::LogMessage& message) override;

 private:
  std::FILE* const console_;
  const bool colours_;
};

// Appends "TIME LEVEL [file:line] text" lines to a file, in the local time of the writing, each in
// one write, and keeps the file its owner's alone. A file that does not open is reported once on
// `console`; so is nothing else. After a write fails, lines are dropped.
class FileLogChannel final : public syncer::Log::Channel {
 public:
  FileLogChannel(const std::string& path, std::FILE* console);

  void AddMessage(const syncer::LogMessage& message) override;

 private:
  platform::File file_;
};

// "tuvo.log" in the folder of the host's executable; empty when that folder is unknown.
std::string DefaultLogFilePath();

}  // namespace tuvo
