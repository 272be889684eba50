/*
 * Formats each message of LevelDB's log into one line in memory, then appends that line to the
 * mapped file. The line is laid into a stack buffer first and formatted again into a larger heap
 * buffer if it did not fit. All formatting happens before the lock is taken, so threads wait for
 * each other only during the append, and their lines do not mix.
 */
#include "syncer/leveldb_env/logger.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "platform/local_time.h"
#include "platform/threads.h"
#include "syncer/core/base/clock.h"

namespace leveldb::Win32 {
namespace {

constexpr std::size_t STACK_BUFFER_SIZE_ = 500;
constexpr std::size_t HEAP_BUFFER_SIZE_ = 30'000;

int FormatHeader(std::span<char> buffer) {
  const std::int64_t milliseconds = syncer::timestamp() / 1000;
  const std::tm time = platform::LocalTime(milliseconds / 1000).value_or(std::tm{});
  return std::snprintf(buffer.data(), buffer.size(), "%04d/%02d/%02d-%02d:%02d:%02d.%06d %llx ",
                       time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour,
                       time.tm_min, time.tm_sec, static_cast<int>(milliseconds % 1000),
                       static_cast<unsigned long long>(platform::CurrentThreadId()));
}

// Returns the size of the whole line, which was cut short unless that is below the buffer's size.
std::size_t FormatLine(std::span<char> buffer, const char* format, std::va_list arguments) {
  const int header = FormatHeader(buffer);
  std::va_list copy;
  // vsnprintf uses up the list it is given, and Logv may format the same arguments twice, so each
  // pass works on a copy.
  va_copy(copy, arguments);
  const int text = std::vsnprintf(buffer.data() + header, buffer.size() - header, format, copy);
  va_end(copy);
  // A text that fails to format gives a negative count, taken as zero: the line is then the header
  // alone.
  return header + std::max(text, 0);
}

}  // namespace

void Win32Logger::Logv(const char* format, std::va_list arguments) {
  std::array<char, STACK_BUFFER_SIZE_> stack_buffer;
  std::vector<char> heap_buffer;
  std::span<char> buffer = stack_buffer;
  std::size_t size = FormatLine(buffer, format, arguments);
  // Equal counts as cut too, since vsnprintf keeps one byte for its null: a line of 500 characters
  // needs 501 bytes.
  if (size >= buffer.size()) {
    heap_buffer.resize(HEAP_BUFFER_SIZE_);
    buffer = heap_buffer;
    // A line too long even for this buffer is cut to 29,999 characters, which leaves the last byte
    // for the newline.
    size = std::min(FormatLine(buffer, format, arguments), buffer.size() - 1);
  }
  // The newline takes the place of the terminating null, so there is room for it in either buffer.
  if (buffer[size - 1] != '\n') buffer[size++] = '\n';

  const syncer::Lock lock(&lock_);
  file_.Append({buffer.data(), size});
}

}  // namespace leveldb::Win32
