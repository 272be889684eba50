/*
 * Sets the raw pointers that LevelDB's option structs hold: the Windows file layer, the bloom
 * filter and the snapshot.
 */
#include "syncer/core/db/options.h"

#include "syncer/core/db/db.h"
#include "syncer/leveldb_env/env.h"

namespace syncer::db {

leveldb::Options DefaultOptions() {
  leveldb::Options options;
  options.env = &leveldb::Win32::Win32Env::instance();
  return options;
}

void Options::set_bloom_filter_bits_per_key(int bits) {
  filter_policy_.reset(leveldb::NewBloomFilterPolicy(bits));
  // filter_policy_ owns the filter behind this bare pointer, and copies of the options share it.
  options_.filter_policy = filter_policy_.get();
}

void ReadOptions::set_snapshot(const Snapshot& snapshot) { options_.snapshot = snapshot.snapshot_; }

}  // namespace syncer::db
