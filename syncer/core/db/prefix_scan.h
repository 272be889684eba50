// Walks the keys that begin with a prefix, in order, as they were when the scan was made.
//
//   for (db::PrefixScan scan(db, "dirty/"); scan.Valid(); scan.Next()) Use(scan.rest());
//
// Not thread-safe. Must not outlive the store; key(), rest() and value() last until Next().
// A read error ends the scan as if the keys had run out.

#pragma once

#include <leveldb/iterator.h>
#include <leveldb/slice.h>

#include <memory>
#include <string>

#include "syncer/core/db/db.h"

namespace syncer::db {

class PrefixScan {
 public:
  struct Settings {
    // A scan over a whole family turns this off, so as not to push the working set out of the
    // cache.
    bool fill_cache = true;
    // Borrowed: the scan reads from it instead of taking a snapshot of its own.
    const Snapshot* snapshot = nullptr;
  };

  PrefixScan(DB& db, std::string prefix) : PrefixScan(db, std::move(prefix), Settings()) {}
  PrefixScan(DB& db, std::string prefix, const Settings& settings);

  bool Valid() const { return valid_; }
  void Next();

  leveldb::Slice key() const { return iterator_->key(); }
  // The key without the prefix.
  leveldb::Slice rest() const;
  leveldb::Slice value() const { return iterator_->value(); }

 private:
  void Test();

  const std::string prefix_;
  std::unique_ptr<Snapshot> own_snapshot_;
  std::unique_ptr<leveldb::Iterator> iterator_;
  bool valid_ = false;
};

}  // namespace syncer::db
