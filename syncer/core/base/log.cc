/*
 * Carries a finished LOG statement to the outputs. The assignment to LogStreamLine builds a
 * LogMessage from the stream and gives it to the one Log, which retains a copy and then calls each
 * channel, all under its re-entrant lock. A failed CHECK takes the same path before it aborts.
 */
#include "syncer/core/base/log.h"

#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>
#include <utility>

#include "proto/syncer.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/log_text.h"

namespace syncer {

Log& Log::instance() {
  static Log* const sInstance = new Log;
  return *sInstance;
}

void Log::AddChannel(std::shared_ptr<Channel> channel) {
  const Lock lock(&lock_);
  channels_.push_back(std::move(channel));
}

void Log::AddMessage(const LogMessage& message) {
  const Lock lock(&lock_);
  if (channels_.empty()) channels_.push_back(std::make_shared<StderrLogChannel>());

  // Retained before the channels run, so a message that a channel logs meanwhile counts as newer.
  messages_.push_front(std::make_shared<const LogMessage>(message));
  if (messages_.size() > MAX_RETAINED_MESSAGES_) messages_.pop_back();

  // By index, because a channel can re-enter the log.
  for (std::size_t i = 0; i < channels_.size(); ++i) channels_[i]->AddMessage(message);
}

void Log::GetMessages(google::protobuf::RepeatedPtrField<LogMessage>* messages, std::size_t count) {
  const Lock lock(&lock_);
  // The limit includes what `messages` held on entry: with 3 elements there and a count of 5, at
  // most 2 are added.
  const std::size_t limit = count == 0 ? messages_.size() : count;
  for (const auto& message : messages_) {
    if (std::cmp_greater_equal(messages->size(), limit)) break;
    *messages->Add() = *message;
  }
}

void StderrLogChannel::AddMessage(const LogMessage& message) {
  const std::string line =
      "[" + message.file() + ":" + std::to_string(message.line()) + "] " + message.message() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

namespace internal {

LogStream::LogStream(LogLevel level, const char* file, int line, const char* function)
    : level_(level), file_(file), line_(line), function_(function) {
  stream_.imbue(std::locale::classic());
}

void LogStreamLine::operator=(const LogStream& stream) {
  LogMessage message;
  // Correct only while LogLevel and LogMessage::Level keep the same numbers.
  message.set_level(static_cast<LogMessage::Level>(stream.level_));
  message.set_file(stream.file_);
  message.set_line(stream.line_);
  message.set_function(stream.function_);
  // Whatever a message quotes, it stays one line that reads as it is.
  message.set_message(ShownInTheLog(stream.stream_.str()));
  message.set_time(timestamp());
  Log::instance().AddMessage(message);
}

void FailCheck(const char* text, const char* file, int line, const char* function) {
  // Goes through the log first, so the channels get the reason before the process ends.
  LogStreamLine() = LogStream(LogLevel::ERROR, file, line, function) << text;
  std::abort();
}

}  // namespace internal
}  // namespace syncer
