#pragma once

#include <leveldb/env.h>

#include <cstdarg>
#include <utility>

#include "platform/file.h"
#include "syncer/core/base/mutex.h"
#include "syncer/leveldb_env/map_file.h"

namespace leveldb::Win32 {

// Writes LevelDB's own LOG file, each line headed by the local time and the thread's id. A line
// that cannot be written is dropped. Thread-safe.
class Win32Logger final : public Logger {
 public:
  explicit Win32Logger(platform::File file) : file_(std::move(file)) {}

  void Logv(const char* format, std::va_list arguments) override;

 private:
  syncer::Mutex lock_;
  Win32MapFile file_;
};

}  // namespace leveldb::Win32
