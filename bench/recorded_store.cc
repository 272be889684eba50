/*
 * Records a store's calls at the leveldb::DB interface and plays them back on another store.
 * DB::Open, defined at the end, wraps a freshly opened store in RecordingDB when recorder_ is set;
 * that handle and the RecordingIterators it makes turn calls into Call values and send them
 * through Record to the current Recorder. Pointers mean nothing in another run, so iterators and
 * snapshots are known by numbers from last_handle_. Replayer maps those numbers to objects of its
 * own, so calls must be replayed in the order they were recorded.
 */
#include "bench/recorded_store.h"

#include <dlfcn.h>
#include <leveldb/write_batch.h>

#include <utility>

#include "syncer/core/base/log.h"

namespace bench {
namespace {

// Set while a Recorder lives. Not owned.
Recorder* recorder_ = nullptr;
// Shared by iterators and snapshots, so a number stands for one object of either kind. It is not
// reset between Recorders.
int last_handle_ = 0;

// Does nothing without a Recorder, so a wrapped store may outlive the one it was opened under and
// go on working.
void Record(Call call) {
  if (recorder_) recorder_->Add(std::move(call));
}

// Copies a batch's operations, in their order.
class BatchCopy final : public leveldb::WriteBatch::Handler {
 public:
  explicit BatchCopy(std::vector<Call::Operation>* operations) : operations_(operations) {}

  void Put(const leveldb::Slice& key, const leveldb::Slice& value) override {
    operations_->push_back({key.ToString(), value.ToString(), true});
  }
  void Delete(const leveldb::Slice& key) override {
    operations_->push_back({key.ToString(), "", false});
  }

 private:
  std::vector<Call::Operation>* const operations_;
};

class RecordingIterator final : public leveldb::Iterator {
 public:
  RecordingIterator(leveldb::Iterator* iterator, int handle)
      : iterator_(iterator), handle_(handle) {}
  // The body runs before iterator_ is destroyed, so the close is recorded at the point where the
  // engine deletes the iterator.
  ~RecordingIterator() override { Record({.kind = Call::CLOSE_ITERATOR, .handle = handle_}); }

  bool Valid() const override { return iterator_->Valid(); }
  void SeekToFirst() override {
    Record({.kind = Call::SEEK_TO_FIRST, .handle = handle_});
    iterator_->SeekToFirst();
  }
  void SeekToLast() override {
    Record({.kind = Call::SEEK_TO_LAST, .handle = handle_});
    iterator_->SeekToLast();
  }
  void Seek(const leveldb::Slice& target) override {
    // The key is copied because a Slice only points at the caller's bytes, which may be gone by
    // the time of the replay.
    Record({.kind = Call::SEEK, .handle = handle_, .key = target.ToString()});
    iterator_->Seek(target);
  }
  void Next() override {
    Record({.kind = Call::NEXT, .handle = handle_});
    iterator_->Next();
  }
  void Prev() override {
    Record({.kind = Call::PREV, .handle = handle_});
    iterator_->Prev();
  }
  leveldb::Slice key() const override { return iterator_->key(); }
  leveldb::Slice value() const override { return iterator_->value(); }
  leveldb::Status status() const override { return iterator_->status(); }

 private:
  const std::unique_ptr<leveldb::Iterator> iterator_;
  const int handle_;
};

// Owns the store that it stands in front of.
class RecordingDB final : public leveldb::DB {
 public:
  explicit RecordingDB(leveldb::DB* db) : db_(db) {}

  leveldb::Status Put(const leveldb::WriteOptions& options, const leveldb::Slice& key,
                      const leveldb::Slice& value) override {
    Record({.kind = Call::PUT, .key = key.ToString(), .value = value.ToString()});
    return db_->Put(options, key, value);
  }
  leveldb::Status Delete(const leveldb::WriteOptions& options, const leveldb::Slice& key) override {
    Record({.kind = Call::DELETE, .key = key.ToString()});
    return db_->Delete(options, key);
  }
  leveldb::Status Write(const leveldb::WriteOptions& options,
                        leveldb::WriteBatch* updates) override {
    Call call{.kind = Call::WRITE};
    BatchCopy copy(&call.batch);
    // Iterate calls BatchCopy once per operation, in order. The copy writes straight into
    // call.batch, so call may be moved away only afterwards.
    CHECK(updates->Iterate(&copy).ok());
    Record(std::move(call));
    return db_->Write(options, updates);
  }
  leveldb::Status Get(const leveldb::ReadOptions& options, const leveldb::Slice& key,
                      std::string* value) override {
    // Unlike the other calls, a read is made first and recorded after, because found depends on
    // its result. It is false for every status that is not OK, a missing key among them.
    const leveldb::Status status = db_->Get(options, key, value);
    Record({.kind = Call::GET,
            .snapshot = SnapshotNumber(options),
            .fill_cache = options.fill_cache,
            .key = key.ToString(),
            .found = status.ok()});
    return status;
  }
  leveldb::Iterator* NewIterator(const leveldb::ReadOptions& options) override {
    // The number is taken before the iterator exists, and the same one goes into the NEW_ITERATOR
    // call and the wrapper, which ties later moves to it.
    const int handle = ++last_handle_;
    Record({.kind = Call::NEW_ITERATOR,
            .handle = handle,
            .snapshot = SnapshotNumber(options),
            .fill_cache = options.fill_cache});
    return new RecordingIterator(db_->NewIterator(options), handle);
  }
  const leveldb::Snapshot* GetSnapshot() override {
    const leveldb::Snapshot* snapshot = db_->GetSnapshot();
    const int handle = ++last_handle_;
    // Reads name their snapshot by pointer, so the pointer is kept as the key to its number.
    snapshots_[snapshot] = handle;
    Record({.kind = Call::NEW_SNAPSHOT, .handle = handle});
    return snapshot;
  }
  void ReleaseSnapshot(const leveldb::Snapshot* snapshot) override {
    // The number must be looked up before the entry is erased. The entry must go as well, since
    // LevelDB may later return a new snapshot at the same address.
    Record({.kind = Call::RELEASE_SNAPSHOT, .handle = snapshots_[snapshot]});
    snapshots_.erase(snapshot);
    db_->ReleaseSnapshot(snapshot);
  }
  // This and the two methods below have no Call kind, so they pass through unrecorded.
  bool GetProperty(const leveldb::Slice& property, std::string* value) override {
    return db_->GetProperty(property, value);
  }
  void GetApproximateSizes(const leveldb::Range* range, int n, std::uint64_t* sizes) override {
    db_->GetApproximateSizes(range, n, sizes);
  }
  void CompactRange(const leveldb::Slice* begin, const leveldb::Slice* end) override {
    db_->CompactRange(begin, end);
  }

 private:
  // 0 stands for the latest state and cannot clash with a real number, because last_handle_ is
  // incremented before use and so starts at 1.
  int SnapshotNumber(const leveldb::ReadOptions& options) const {
    if (!options.snapshot) return 0;
    const auto found = snapshots_.find(options.snapshot);
    return found == snapshots_.end() ? 0 : found->second;
  }

  const std::unique_ptr<leveldb::DB> db_;
  std::map<const leveldb::Snapshot*, int> snapshots_;
};

}  // namespace

Recorder::Recorder() {
  // A second Recorder would take the calls away from the first, so none may exist yet.
  CHECK(recorder_ == nullptr);
  recorder_ = this;
}

// Stores opened from here on are not wrapped; those already wrapped stop recording.
Recorder::~Recorder() { recorder_ = nullptr; }

std::vector<Call> Recorder::Take() { return std::exchange(calls_, {}); }

// Recorded calls may end with iterators and snapshots still open. LevelDB wants them all given
// back before the store is deleted, and a snapshot is a plain pointer that must be released by
// hand.
Replayer::~Replayer() {
  iterators_.clear();
  for (const auto& [handle, snapshot] : snapshots_) db_->ReleaseSnapshot(snapshot);
}

leveldb::ReadOptions Replayer::Options(const Call& call) const {
  leveldb::ReadOptions options;
  options.fill_cache = call.fill_cache;
  // at() throws for a number without a live snapshot, so the NEW_SNAPSHOT call must have been
  // replayed earlier by this same Replayer.
  if (call.snapshot != 0) options.snapshot = snapshots_.at(call.snapshot);
  return options;
}

// Stops at the first call that fails its check; the calls before it have already taken effect.
// Open iterators and snapshots are kept in the members, so a recording taken in several parts can
// be replayed with one call per part.
bool Replayer::Replay(const std::vector<Call>& calls) {
  leveldb::WriteBatch batch;
  for (const Call& call : calls) {
    switch (call.kind) {
      case Call::GET:
        // A key absent in both runs passes, as false equals false. Only presence is compared, not
        // the value read. value_ is a member so that reads can reuse its buffer.
        if (db_->Get(Options(call), call.key, &value_).ok() != call.found) return false;
        break;
      case Call::PUT:
        if (!db_->Put({}, call.key, call.value).ok()) return false;
        break;
      case Call::DELETE:
        if (!db_->Delete({}, call.key).ok()) return false;
        break;
      case Call::WRITE:
        // The one batch serves every WRITE, so the operations of the previous one must be cleared
        // first.
        batch.Clear();
        for (const Call::Operation& operation : call.batch) {
          if (operation.put) {
            batch.Put(operation.key, operation.value);
          } else {
            batch.Delete(operation.key);
          }
        }
        if (!db_->Write({}, &batch).ok()) return false;
        break;
      case Call::NEW_ITERATOR:
        // The iterator is owned by the map under its recorded number, and erasing the entry on
        // CLOSE_ITERATOR deletes it.
        iterators_[call.handle].reset(db_->NewIterator(Options(call)));
        break;
      case Call::SEEK:
        iterators_.at(call.handle)->Seek(call.key);
        break;
      case Call::SEEK_TO_FIRST:
        iterators_.at(call.handle)->SeekToFirst();
        break;
      case Call::SEEK_TO_LAST:
        iterators_.at(call.handle)->SeekToLast();
        break;
      case Call::NEXT:
        iterators_.at(call.handle)->Next();
        break;
      case Call::PREV:
        iterators_.at(call.handle)->Prev();
        break;
      case Call::CLOSE_ITERATOR:
        iterators_.erase(call.handle);
        break;
      case Call::NEW_SNAPSHOT:
        snapshots_[call.handle] = db_->GetSnapshot();
        break;
      case Call::RELEASE_SNAPSHOT:
        db_->ReleaseSnapshot(snapshots_.at(call.handle));
        snapshots_.erase(call.handle);
        break;
    }
  }
  return true;
}

}  // namespace bench

// Stands in for LevelDB's own, which it calls, so that the stores opened while a Recorder lives
// are recorded, whoever opens them.
leveldb::Status leveldb::DB::Open(const Options& options, const std::string& name, DB** db) {
  using OpenFunction = Status (*)(const Options&, const std::string&, DB**);
  // RTLD_NEXT finds the next definition after this one in the library search order, so LevelDB
  // must be a shared library. The lookup goes by mangled name and must match this signature and
  // string ABI exactly. Being static, it is done once.
  static const auto open =
      reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT,
                                           "_ZN7leveldb2DB4OpenERKNS_7OptionsERKNSt7__cxx1112basic_"
                                           "stringIcSt11char_traitsIcESaIcEEEPPS0_"));
  CHECK(open != nullptr);
  const Status status = open(options, name, db);
  // RecordingDB takes ownership of the real store, and the caller deletes both through the DB
  // pointer it gets. The choice is made at opening only: a store opened without a Recorder is
  // never recorded.
  if (status.ok() && bench::recorder_) *db = new bench::RecordingDB(*db);
  return status;
}
