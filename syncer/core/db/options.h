// The options of a store and of its reads and writes. All are plain values, cheap to make on the
// stack, and start out as the defaults below.

#pragma once

#include <leveldb/filter_policy.h>
#include <leveldb/options.h>

#include <memory>

namespace syncer::db {

class Snapshot;

// LevelDB's own defaults, on our file layer.
leveldb::Options DefaultOptions();
// Every block that a read takes from a table is checked against its checksum before it is used,
// so that damage inside a table reads as a corruption rather than as data: LevelDB would otherwise
// decode a damaged block stored as it is, and may abort on what it finds there. What is read is
// cached, and a cached block is not checked again.
inline leveldb::ReadOptions DefaultReadOptions() {
  leveldb::ReadOptions options;
  options.verify_checksums = true;
  return options;
}
// A write is not synced: it outlives a crash of the process, but maybe not a power cut.
inline leveldb::WriteOptions DefaultWriteOptions() { return {}; }

class Options {
 public:
  void set_create_if_missing(bool create) { options_.create_if_missing = create; }
  void set_max_open_files(int count) { options_.max_open_files = count; }
  void set_bloom_filter_bits_per_key(int bits);
  // An open then fails on a damaged log, where it would otherwise drop the rest of the damaged
  // block in silence; and the tables' checksums are verified when compactions read them.
  void set_paranoid_checks(bool paranoid) { options_.paranoid_checks = paranoid; }
  // Replaces the file layer, usually with a wrapper around env(). It must outlive the store.
  void set_env(leveldb::Env* env) { options_.env = env; }

  leveldb::Env* env() const { return options_.env; }
  const leveldb::Options& get() const { return options_; }

 private:
  leveldb::Options options_ = DefaultOptions();
  std::shared_ptr<const leveldb::FilterPolicy> filter_policy_;
};

class ReadOptions {
 public:
  // A large scan turns this off, so as not to push the working set out of the cache.
  void set_fill_cache(bool fill) { options_.fill_cache = fill; }
  // The snapshot must outlive the reads.
  void set_snapshot(const Snapshot& snapshot);

  const leveldb::ReadOptions& get() const { return options_; }

 private:
  leveldb::ReadOptions options_ = DefaultReadOptions();
};

class WriteOptions {
 public:
  const leveldb::WriteOptions& get() const { return options_; }

 private:
  leveldb::WriteOptions options_ = DefaultWriteOptions();
};

}  // namespace syncer::db
