// The process's log, and the two ways to write to it:
//
//   LOG(ERROR) << "Failed to open file: " << path;
//   CHECK(response_data->empty());
//
// Any thread may log at any time, whatever locks it holds: the log's own is the innermost.

#pragma once

#include <google/protobuf/repeated_ptr_field.h>

#include <deque>
#include <memory>
#include <sstream>
#include <type_traits>
#include <vector>

#include "syncer/core/base/mutex.h"

#define LOG(level)                                                     \
  ::syncer::internal::LogStreamLine() = ::syncer::internal::LogStream( \
      ::syncer::LogLevel::level, __FILE__, __LINE__, __PRETTY_FUNCTION__)

// Logs and aborts if an invariant of our own does not hold, in every build. Nothing that comes from
// the editor, the service or the disk may decide the condition.
#define CHECK(condition)                                                                        \
  ((condition) ? static_cast<void>(0)                                                           \
               : ::syncer::internal::FailCheck("CHECK failed: " #condition, __FILE__, __LINE__, \
                                               __PRETTY_FUNCTION__))

namespace syncer {

class LogMessage;

// Numbered as LogMessage::Level. No level is filtered out.
enum class LogLevel {
  DATA = 0,  // Counts, durations and summaries of changes.
  INFO = 1,
  WARN = 2,
  ERROR = 3,
  LOCAL_DEBUG = 4,
};

// Hands each message to every channel, and retains the newest ones for the editor. Thread-safe.
class Log {
 public:
  static constexpr std::size_t MAX_RETAINED_MESSAGES_ = 200;

  // An output. It is called under the log's lock, so for one message at a time. It may log, but
  // must not wait for another thread that might.
  class Channel {
   public:
    virtual ~Channel() = default;
    virtual void AddMessage(const LogMessage& message) = 0;
  };

  // Never destroyed, so that logging works while the process exits.
  static Log& instance();

  // Channels are called in the order they were added, and are never removed.
  void AddChannel(std::shared_ptr<Channel> channel);

  // A message that finds no channel installs a StderrLogChannel for good.
  void AddMessage(const LogMessage& message);

  // Appends retained messages, newest first, until `messages` holds `count` elements in all.
  // A count of 0 stands for the number of messages retained.
  void GetMessages(google::protobuf::RepeatedPtrField<LogMessage>* messages, std::size_t count);

 private:
  Mutex lock_;
  std::vector<std::shared_ptr<Channel>> channels_;
  std::deque<std::shared_ptr<const LogMessage>> messages_;  // The newest at the front.
};

// Writes "[file:line] text" to standard error.
class StderrLogChannel : public Log::Channel {
 public:
  void AddMessage(const LogMessage& message) override;
};

namespace internal {

// Collects the text of one LOG statement, in the classic locale.
class LogStream {
 public:
  // `file` and `function` are borrowed.
  LogStream(LogLevel level, const char* file, int line, const char* function);

  template <typename T>
  LogStream& operator<<(const T& value) {
    if constexpr (std::is_enum_v<T>) {
      stream_ << +static_cast<std::underlying_type_t<T>>(value);
    } else {
      stream_ << value;
    }
    return *this;
  }

 private:
  friend class LogStreamLine;

  const LogLevel level_;
  const char* const file_;
  const int line_;
  const char* const function_;
  std::ostringstream stream_;
};

// Delivers the stream that is assigned to it. Assignment binds more loosely than <<, so it comes
// after the whole text.
class LogStreamLine {
 public:
  void operator=(const LogStream& stream);
};

[[noreturn]] void FailCheck(const char* text, const char* file, int line, const char* function);

}  // namespace internal
}  // namespace syncer
