/*
 * Seeks to the prefix and steps forward, with Test() deciding after each move whether the scan
 * goes on.
 */
#include "syncer/core/db/prefix_scan.h"

namespace syncer::db {

PrefixScan::PrefixScan(DB& db, std::string prefix, const Settings& settings)
    : prefix_(std::move(prefix)) {
  ReadOptions options;
  options.set_fill_cache(settings.fill_cache);
  if (settings.snapshot) {
    options.set_snapshot(*settings.snapshot);
  } else {
    // Declared before iterator_, so that the iterator which reads from it is destroyed first.
    own_snapshot_ = db.NewSnapshot();
    options.set_snapshot(*own_snapshot_);
  }
  iterator_ = db.NewIterator(options);
  iterator_->Seek(prefix_);
  Test();
}

void PrefixScan::Next() {
  iterator_->Next();
  Test();
}

leveldb::Slice PrefixScan::rest() const {
  const leveldb::Slice key = iterator_->key();
  // Needs Valid(): for the prefix "dirty/", the key "dirty/ab" then gives "ab".
  return leveldb::Slice(key.data() + prefix_.size(), key.size() - prefix_.size());
}

// Keys are sorted, so the first one without the prefix ends the scan.
void PrefixScan::Test() { valid_ = iterator_->Valid() && iterator_->key().starts_with(prefix_); }

}  // namespace syncer::db
