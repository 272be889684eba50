// A file layer that hands back every write batch that LevelDB logs, so that a benchmark can replay
// the very operations that the engine made against LevelDB alone.
//
// It reads LevelDB's log format: 32 KiB blocks of records with a 7-byte header (checksum, length,
// type), each batch in one record or split over FIRST, MIDDLE and LAST ones, and each batch a
// sequence number, a count and its puts and deletes. Not thread-safe: the store must write from
// one thread, as the benchmarks do.

#pragma once

#include <leveldb/env.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// One operation of a logged batch: a put when it has a value.
struct Operation {
  std::string key;
  std::string value;
  bool put = false;
};
using Batch = std::vector<Operation>;

class RecordingEnv final : public leveldb::EnvWrapper {
 public:
  explicit RecordingEnv(leveldb::Env* target) : EnvWrapper(target) {}

  leveldb::Status NewWritableFile(const std::string& name, leveldb::WritableFile** file) override;
  leveldb::Status NewAppendableFile(const std::string& name, leveldb::WritableFile** file) override;

  // The batches logged since the last call, oldest first.
  std::vector<Batch> TakeBatches();

 private:
  class LogFile;

  leveldb::Status Wrap(const std::string& name, leveldb::Status status,
                       leveldb::WritableFile** file);

  std::vector<Batch> batches_;
};

}  // namespace bench
