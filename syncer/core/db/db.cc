#include "syncer/core/db/db.h"

#include <google/protobuf/message_lite.h>
#include <leveldb/env.h>

#include <string_view>

#include "syncer/leveldb_env/env.h"

namespace syncer::db {
namespace {

// LevelDB moves the store's LOG file aside before it asks for the lock, which would take that file
// away from whoever has the store open. So the lock is tried first.
leveldb::Status TestLock(leveldb::Env& env, const std::string& path) {
  // A look that fails leaves the lock to LevelDB, which costs the LOG file at most.
  const std::string lock_path = path + "/LOCK";
  if (!env.FileExists(lock_path)) return leveldb::Status::OK();
  leveldb::FileLock* lock = nullptr;
  const leveldb::Status status = env.LockFile(lock_path, &lock);
  return status.ok() ? env.UnlockFile(lock) : status;
}

// Whether LevelDB's open may make a new store at `path`. It takes a look for CURRENT that fails
// for no CURRENT, and would make a new store over the old one, deleting its tables: it makes one
// only where the folder's listing shows none. The folder is made first, as LevelDB's open does.
leveldb::Status MayCreate(leveldb::Env& env, const std::string& path, bool* create) {
  if (!*create) return leveldb::Status::OK();
  env.CreateDir(path);
  bool current = false;
  const leveldb::Status status = leveldb::Win32::Exists(env, path + "/CURRENT", &current);
  *create = status.ok() && !current;
  return status;
}

// What LevelDB's open says when it finds no CURRENT and is not to make a store.
constexpr std::string_view NOT_CREATED_ = "does not exist (create_if_missing is false)";

// What LevelDB's open that found no CURRENT, and said `not_created`, means: its look for CURRENT
// answers no when it fails, so that where the folder's listing shows CURRENT, that look failed.
// A listing that fails cannot tell either.
leveldb::Status NoCurrent(leveldb::Env& env, const std::string& path,
                          const leveldb::Status& not_created) {
  bool current = false;
  const leveldb::Status look = leveldb::Win32::Exists(env, path + "/CURRENT", &current);
  if (!look.ok()) return look;
  return current ? leveldb::Status::IOError(path + "/CURRENT", "could not be looked at")
                 : not_created;
}

thread_local std::uint64_t failures_on_this_thread_ = 0;

}  // namespace

// Passes every call on. A scan over damaged tables goes on past the blocks that it cannot read,
// and only its status tells, so the status is observed when the iterator goes.
class WatchedIterator final : public leveldb::Iterator {
 public:
  WatchedIterator(DB& db, leveldb::Iterator* iterator) : db_(db), iterator_(iterator) {}
  ~WatchedIterator() override { db_.Watch(iterator_->status()); }

  bool Valid() const override { return iterator_->Valid(); }
  void SeekToFirst() override { iterator_->SeekToFirst(); }
  void SeekToLast() override { iterator_->SeekToLast(); }
  void Seek(const leveldb::Slice& target) override { iterator_->Seek(target); }
  void Next() override { iterator_->Next(); }
  void Prev() override { iterator_->Prev(); }
  leveldb::Slice key() const override { return iterator_->key(); }
  leveldb::Slice value() const override { return iterator_->value(); }
  leveldb::Status status() const override { return iterator_->status(); }

 private:
  DB& db_;
  const std::unique_ptr<leveldb::Iterator> iterator_;
};

DB::~DB() {
  // LevelDB compacts the log into a table before it compacts the range, and a range that holds no
  // key overlaps no table, so that nothing else is rewritten.
  const leveldb::Slice nothing;
  db_->CompactRange(&nothing, &nothing);
}

leveldb::Status DB::CompactWhole() {
  db_->CompactRange(nullptr, nullptr);
  // A failed compaction leaves its error for the writes that come after it.
  leveldb::WriteBatch nothing;
  if (const leveldb::Status status = Write(WriteOptions(), &nothing); !status.ok()) return status;
  std::string first_level;
  if (!db_->GetProperty("leveldb.num-files-at-level0", &first_level) || first_level != "0") {
    return leveldb::Status::IOError("the compaction left tables in the first level", first_level);
  }
  return leveldb::Status::OK();
}

leveldb::Status DB::Get(const ReadOptions& options, const leveldb::Slice& key, std::string* value) {
  return Watch(db_->Get(options.get(), key, value));
}

leveldb::Status DB::Put(const WriteOptions& options, const leveldb::Slice& key,
                        const leveldb::Slice& value) {
  return Watch(db_->Put(options.get(), key, value));
}

leveldb::Status DB::Write(const WriteOptions& options, leveldb::WriteBatch* batch) {
  return Watch(db_->Write(options.get(), batch));
}

std::unique_ptr<leveldb::Iterator> DB::NewIterator(const ReadOptions& options) {
  return std::make_unique<WatchedIterator>(*this, db_->NewIterator(options.get()));
}

std::uint64_t DB::FailuresOnThisThread() { return failures_on_this_thread_; }

leveldb::Status DB::Watch(leveldb::Status status) {
  if (!status.ok() && !status.IsNotFound()) ++failures_;
  if (!status.ok() && !status.IsNotFound() && !status.IsCorruption()) ++failures_on_this_thread_;
  if (status.IsCorruption()) Observe(status);
  return status;
}

void DB::Observe(const leveldb::Status& corruption) {
  if (observer_) observer_(corruption);
}

bool DB::ParseRecord(const leveldb::Slice& key, const leveldb::Slice& value,
                     google::protobuf::MessageLite* record) {
  if (record->ParsePartialFromArray(value.data(), static_cast<int>(value.size()))) return true;
  Observe(leveldb::Status::Corruption("a stored record does not parse", key));
  return false;
}

leveldb::Status GetThrough(DB& db, const WriteBatch* batch, const leveldb::Slice& key,
                           std::string* value) {
  if (batch) {
    switch (batch->Find(key, value)) {
      case WriteBatch::Entry::PUT:
        return leveldb::Status::OK();
      case WriteBatch::Entry::DELETED:
        return leveldb::Status::NotFound(key);
      case WriteBatch::Entry::UNTOUCHED:
        break;
    }
  }
  return db.Get({}, key, value);
}

leveldb::Status Open(const Options& options, const std::string& path, std::unique_ptr<DB>* db) {
  db->reset();
  leveldb::DB* opened = nullptr;
  leveldb::Options checked = options.get();
  leveldb::Status status = TestLock(*options.env(), path);
  if (status.ok()) status = MayCreate(*options.env(), path, &checked.create_if_missing);
  if (!status.ok()) return status;
  status = leveldb::DB::Open(checked, path, &opened);
  if (status.IsInvalidArgument() && status.ToString().ends_with(NOT_CREATED_)) {
    return NoCurrent(*options.env(), path, status);
  }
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
