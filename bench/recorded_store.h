// The calls that the engine makes on LevelDB, recorded in their order, so that a benchmark can make
// the very same ones against LevelDB alone: each point read of a key, present or absent, each
// iterator's moves, each snapshot and each write.
//
// It works by standing in for leveldb::DB::Open in this program. While a Recorder lives, every
// store that is opened comes wrapped in a handle that records what is asked of it before passing
// it on; at other times a store is opened as usual. Not thread-safe: the recorded store must be
// used from one thread, as the benchmarks do.

#pragma once

#include <leveldb/db.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// One call on the store, or on an iterator or snapshot that it made.
struct Call {
  enum Kind {
    GET,
    PUT,
    DELETE,
    WRITE,
    NEW_ITERATOR,
    SEEK,
    SEEK_TO_FIRST,
    SEEK_TO_LAST,
    NEXT,
    PREV,
    CLOSE_ITERATOR,
    NEW_SNAPSHOT,
    RELEASE_SNAPSHOT,
  };
  // An operation of a WRITE: a put when it has a value.
  struct Operation {
    std::string key;
    std::string value;
    bool put = false;
  };

  Kind kind;
  // The iterator or snapshot that the call is about, numbered from 1 in the order they are made.
  int handle = 0;
  // For GET and NEW_ITERATOR: the snapshot read from, or 0 for the latest state; whether the read
  // fills the block cache.
  int snapshot = 0;
  bool fill_cache = true;
  std::string key = {};               // GET, PUT, DELETE, SEEK
  std::string value = {};             // PUT
  std::vector<Operation> batch = {};  // WRITE
  bool found = false;                 // GET: whether the key held a value
};

// Records the calls on every store opened while it lives. One at a time.
class Recorder {
 public:
  Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  ~Recorder();

  // The calls since the last Take, oldest first.
  std::vector<Call> Take();

  // For the recording handles.
  void Add(Call call) { calls_.push_back(std::move(call)); }

 private:
  std::vector<Call> calls_;
};

// Makes recorded calls against a plain LevelDB store, and checks that each point read finds a
// value where the recorded one did and none where it did not. The store must outlive it.
class Replayer {
 public:
  explicit Replayer(leveldb::DB* db) : db_(db) {}
  Replayer(const Replayer&) = delete;
  Replayer& operator=(const Replayer&) = delete;
  ~Replayer();

  // False when a read found what the recorded one did not, or a write failed.
  bool Replay(const std::vector<Call>& calls);

 private:
  leveldb::ReadOptions Options(const Call& call) const;

  leveldb::DB* const db_;
  std::map<int, std::unique_ptr<leveldb::Iterator>> iterators_;
  std::map<int, const leveldb::Snapshot*> snapshots_;
  std::string value_;
};

}  // namespace bench
