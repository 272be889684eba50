#include "syncer/core/db/db.h"

#include <leveldb/env.h>

namespace syncer::db {
namespace {

// LevelDB moves the store's LOG file aside before it asks for the lock, which would take that file
// away from whoever has the store open. So the lock is tried first.
leveldb::Status TestLock(leveldb::Env& env, const std::string& path) {
  const std::string lock_path = path + "/LOCK";
  if (!env.FileExists(lock_path)) return leveldb::Status::OK();
  leveldb::FileLock* lock = nullptr;
  const leveldb::Status status = env.LockFile(lock_path, &lock);
  return status.ok() ? env.UnlockFile(lock) : status;
}

}  // namespace

leveldb::Status DB::Get(const ReadOptions& options, const leveldb::Slice& key, std::string* value) {
  return db_->Get(options.get(), key, value);
}

leveldb::Status DB::Put(const WriteOptions& options, const leveldb::Slice& key,
                        const leveldb::Slice& value) {
  return db_->Put(options.get(), key, value);
}

leveldb::Status DB::Write(const WriteOptions& options, leveldb::WriteBatch* batch) {
  return db_->Write(options.get(), batch);
}

std::unique_ptr<leveldb::Iterator> DB::NewIterator(const ReadOptions& options) {
  return std::unique_ptr<leveldb::Iterator>(db_->NewIterator(options.get()));
}

bool GetThrough(DB& db, const WriteBatch* batch, const leveldb::Slice& key, std::string* value) {
  if (batch) {
    switch (batch->Find(key, value)) {
      case WriteBatch::Entry::PUT:
        return true;
      case WriteBatch::Entry::DELETED:
        return false;
      case WriteBatch::Entry::UNTOUCHED:
        break;
    }
  }
  return db.Get({}, key, value).ok();
}

leveldb::Status Open(const Options& options, const std::string& path, std::unique_ptr<DB>* db) {
  db->reset();
  leveldb::DB* opened = nullptr;
  leveldb::Status status = TestLock(*options.env(), path);
  if (status.ok()) status = leveldb::DB::Open(options.get(), path, &opened);
  if (status.ok()) db->reset(new DB(options, opened));
  return status;
}

leveldb::Status DestroyDB(const std::string& path, const Options& options) {
  return leveldb::DestroyDB(path, options.get());
}

leveldb::Status RepairDB(const std::string& path, const Options& options) {
  return leveldb::RepairDB(path, options.get());
}

}  // namespace syncer::db
