// The engine's only way to LevelDB. It adds no locking, caching or logging, and passes LevelDB's
// statuses up as they are.

#pragma once

#include <leveldb/db.h>
#include <leveldb/iterator.h>
#include <leveldb/status.h>
#include <leveldb/write_batch.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "syncer/core/db/options.h"
#include "syncer/core/db/write_batch.h"

namespace google::protobuf {
class MessageLite;
}  // namespace google::protobuf

namespace syncer::db {

// The store as it was at one moment. Released on destruction, which must come before the store's.
class Snapshot {
 public:
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() { db_->ReleaseSnapshot(snapshot_); }

 private:
  friend class DB;
  friend class ReadOptions;

  explicit Snapshot(leveldb::DB* db) : db_(db), snapshot_(db->GetSnapshot()) {}

  leveldb::DB* const db_;
  const leveldb::Snapshot* const snapshot_;
};

// An open store, made by Open. Destroying it closes the store and releases its lock. Thread-safe.
//
// Once a write has failed for want of disk space, the store may refuse writes until it is reopened.
//
// Every status passes through as LevelDB gave it, but each corruption that a read, a scan or a
// write meets is also handed to the observer, on the thread that met it: callers that take a
// failed read for a missing key would otherwise hide the damage. A stored record that reads but
// does not parse counts as such a corruption (ParseRecord).
class DB {
 public:
  using CorruptionObserver = std::function<void(const leveldb::Status& corruption)>;

  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;
  // Writes what the log holds into a table before the store closes, so that the log of a closed
  // store holds nothing: a log that is cut short or lost while the store is closed takes no edit
  // with it. Where that write fails (a full disk), the log keeps it, as it would without this.
  ~DB();

  // Compacts every table into a level below the first, where each key is in one table alone. A
  // repair leaves every table in the first level, where a point read takes the tables by their
  // numbers rather than by the age of what they hold, and so may meet an older record of a key
  // before a newer one. Fails when the compaction could not finish (a full disk, say), after which
  // the store refuses writes until it is reopened.
  leveldb::Status CompactWhole();

  // Once, before the store is shared. The observer must not use the store.
  void set_corruption_observer(CorruptionObserver observer) { observer_ = std::move(observer); }
  // How many reads, scans and writes have failed so far, for whatever reason but a missing key.
  // A record that does not parse is not among them: the read that took it did not fail.
  std::uint64_t failures() const { return failures_; }
  // How many reads, scans and writes have failed on the calling thread so far, in any store, for
  // another reason than a missing key or damage: a pass that runs on one thread tells from this
  // whether a failed read cut it short, which another thread's failure does not.
  static std::uint64_t FailuresOnThisThread();

  // Parses a record that was read under `key` into `record`, as ParsePartial* does: required
  // fields are not checked. False, with `record` unspecified, for a record that does not parse,
  // which is damage that its block's checksum could not show: it goes to the observer as the
  // corruptions that LevelDB reports do. Every read that takes a stored record for one of the
  // engine's objects parses it here. Thread-safe.
  bool ParseRecord(const leveldb::Slice& key, const leveldb::Slice& value,
                   google::protobuf::MessageLite* record);

  leveldb::Status Get(const ReadOptions& options, const leveldb::Slice& key, std::string* value);
  leveldb::Status Put(const WriteOptions& options, const leveldb::Slice& key,
                      const leveldb::Slice& value);
  // All of the batch is written, or none of it.
  leveldb::Status Write(const WriteOptions& options, leveldb::WriteBatch* batch);
  leveldb::Status Write(const WriteOptions& options, WriteBatch* batch) {
    return Write(options, batch->rep());
  }

  // The iterator must not outlive the store. A corruption that the walk met is observed when the
  // iterator goes.
  std::unique_ptr<leveldb::Iterator> NewIterator(const ReadOptions& options);
  Snapshot GetSnapshot() { return Snapshot(db_.get()); }
  // The same, for a holder that must be movable.
  std::unique_ptr<Snapshot> NewSnapshot() {
    return std::unique_ptr<Snapshot>(new Snapshot(db_.get()));
  }

 private:
  friend leveldb::Status Open(const Options&, const std::string&, std::unique_ptr<DB>*);

  friend class WatchedIterator;

  DB(const Options& options, leveldb::DB* db) : options_(options), db_(db) {}

  // Passes `status` on, after counting it if it failed, and handing it to the observer if it is a
  // corruption.
  leveldb::Status Watch(leveldb::Status status);
  void Observe(const leveldb::Status& corruption);

  const Options options_;  // Keeps the filter policy alive for as long as the store uses it.
  const std::unique_ptr<leveldb::DB> db_;
  CorruptionObserver observer_;
  std::atomic<std::uint64_t> failures_ = 0;
};

// A point read that sees the puts and deletes of a write still being built, then the store.
// NotFound when the key holds nothing, deleted in the batch or absent from the store; otherwise the
// store's status.
leveldb::Status GetThrough(DB& db, const WriteBatch* batch, const leveldb::Slice& key,
                           std::string* value);

// Leaves `db` null on failure. A store that is open already, here or in another process, is
// refused and left untouched. A new store is made, where options ask for it, only where the
// folder's listing shows no CURRENT; a look for CURRENT that fails fails the open as an IOError,
// whether or not a store may be made, and is never taken for a store that is not there.
leveldb::Status Open(const Options& options, const std::string& path, std::unique_ptr<DB>* db);

// A path that holds no store counts as destroyed.
leveldb::Status DestroyDB(const std::string& path, const Options& options);

// Salvages what it can. LevelDB takes no lock for this, so the caller must know that nobody has the
// store open.
leveldb::Status RepairDB(const std::string& path, const Options& options);

}  // namespace syncer::db
