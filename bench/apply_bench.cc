// Applying what the service sends: a backlog of new messages, against LevelDB alone making the
// very reads and writes that the engine made for it; the heap that it leaves behind; and how the
// first sync of a large account, page after page, grows with the account.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/first_sync.h"
#include "bench/recorded_store.h"
#include "bench/target.h"
#include "bench/temp_folder.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/state/presence.h"
#include "syncer/core/storage/storage.h"

namespace bench {
namespace {

constexpr int THREAD_COUNT_ = 1'000;
constexpr int MESSAGE_COUNT_ = 100'000;
// The updates of one contact after a first sync, of which the median counts.
constexpr int CONTACT_UPDATES_ = 5;
constexpr char USER_ID_[] = "abcAE000000";

const RegisteredTargets TARGETS_ = {
    {"apply", Target::AT_MOST, 1.5, {"apply/tuvo"}, {"apply/leveldb"}},
    {"apply_memory", Target::AT_MOST, 64, {"apply/tuvo", "heap_mib"}},
    {"first_sync_growth",
     Target::AT_MOST,
     2,
     {"first_sync_growth/20000", "usec_per_object"},
     {"first_sync_growth/2000", "usec_per_object"}},
    {"first_sync_growth_100x",
     Target::FIGURE,
     0,
     {"first_sync_growth/200000", "usec_per_object"},
     {"first_sync_growth/2000", "usec_per_object"}},
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::size_t HeapBytes() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

// The folder of the store in `folder`.
std::string StorePath(const TempFolder& folder) { return folder.path() + "/store"; }

// The options that the database opens a store with.
syncer::db::Options StoreOptions() {
  syncer::db::Options options;
  options.set_create_if_missing(true);
  options.set_max_open_files(20);
  options.set_bloom_filter_bits_per_key(10);
  return options;
}

std::unique_ptr<syncer::db::DB> OpenStore(const TempFolder& folder) {
  std::unique_ptr<syncer::db::DB> db;
  const leveldb::Status status = syncer::db::Open(StoreOptions(), StorePath(folder), &db);
  CHECK(status.ok());
  return db;
}

// A store with what the database builds over it.
class Replica {
 public:
  Replica()
      : db_(OpenStore(folder_)),
        checksum_(db_.get()),
        local_indexes_(USER_ID_),
        presence_(USER_ID_),
        storage_(db_.get(), &checksum_, &local_indexes_, &presence_) {}

  bool Apply(const syncer::Payload& payload) {
    syncer::Changes changes(syncer::Changes::NETWORK);
    changes.set_cache_policy(syncer::Changes::CACHE_ALL_BUT_SECTIONS);
    return storage_.ApplyPayload(payload, &changes);
  }

 private:
  const TempFolder folder_;
  const std::unique_ptr<syncer::db::DB> db_;
  syncer::Checksum checksum_;
  syncer::LocalIndexes local_indexes_;
  syncer::Presence presence_;
  syncer::Storage storage_;
};

// ---- A backlog of messages. ----

syncer::Payload ThreadsPayload() {
  syncer::Payload payload;
  for (int t = 0; t < THREAD_COUNT_; ++t) {
    syncer::Thread* thread = payload.add_threads();
    thread->set_id(Id('A', t));
    thread->set_sequence(1);
    thread->set_part_checksum(0x9e3779b97f4a7c15ULL * (t + 1));
    thread->set_title("Thread number " + std::to_string(t));
    thread->set_author_id(Id('E', t % 50));
    thread->set_created_usec(START_USEC_);
    thread->set_updated_usec(START_USEC_);
  }
  return payload;
}

// Message m is in thread m % THREAD_COUNT_, so that every page reaches every thread, as a backlog
// sorted by time does.
std::vector<syncer::Payload> MessagePages() {
  std::vector<syncer::Payload> pages(MESSAGE_COUNT_ / PAGE_SIZE_);
  for (int m = 0; m < MESSAGE_COUNT_; ++m) {
    syncer::Message* message = pages[m / PAGE_SIZE_].add_messages();
    const std::string thread_id = Id('A', m % THREAD_COUNT_);
    message->set_id(Id('D', m));
    message->set_thread_id(thread_id);
    message->set_root_id(thread_id);
    message->set_sequence(2 + m);
    message->set_part_checksum(0xc2b2ae3d27d4eb4fULL * (m + 1));
    message->set_type(proto::threads::MessageEnum::MESSAGE);
    message->set_author_id(Id('E', m % 50));
    message->set_created_usec(START_USEC_ + m * 1'000'000LL);
    message->set_text("Message " + std::to_string(m) +
                      " says what a message of a busy thread says, in about a hundred letters.");
  }
  return pages;
}

// The calls that the engine made on LevelDB: those of setting up, then those of each page.
struct Recording {
  std::vector<Call> setup;
  std::vector<std::vector<Call>> pages;
};

Recording RecordBacklog() {
  Recorder recorder;
  Replica replica;
  Recording recording;
  CHECK(replica.Apply(ThreadsPayload()));
  recording.setup = recorder.Take();
  for (const syncer::Payload& page : MessagePages()) {
    CHECK(replica.Apply(page));
    recording.pages.push_back(recorder.Take());
  }
  return recording;
}

// What the engine asked of LevelDB for each message, as counters of the baseline.
void CountCalls(const Recording& recording, benchmark::State& state) {
  double found = 0, absent = 0, seeks = 0, steps = 0, writes = 0, puts = 0;
  for (const std::vector<Call>& page : recording.pages) {
    for (const Call& call : page) {
      switch (call.kind) {
        case Call::GET:
          ++(call.found ? found : absent);
          break;
        case Call::SEEK:
        case Call::SEEK_TO_FIRST:
        case Call::SEEK_TO_LAST:
          ++seeks;
          break;
        case Call::NEXT:
        case Call::PREV:
          ++steps;
          break;
        case Call::WRITE:
          ++writes;
          puts += static_cast<double>(call.batch.size());
          break;
        case Call::PUT:
        case Call::DELETE:
          ++writes;
          ++puts;
          break;
        default:
          break;
      }
    }
  }
  state.counters["found"] = found / MESSAGE_COUNT_;
  state.counters["absent"] = absent / MESSAGE_COUNT_;
  state.counters["seeks"] = seeks / MESSAGE_COUNT_;
  state.counters["steps"] = steps / MESSAGE_COUNT_;
  state.counters["writes"] = writes;
  state.counters["operations"] = puts / MESSAGE_COUNT_;
}

// LevelDB alone: the reads and writes that the engine made for each page, in their order, with
// plain LevelDB batches, on a store opened with the same options.
void ApplyLevelDb(benchmark::State& state) {
  const Recording recording = RecordBacklog();
  for (auto _ : state) {
    const TempFolder folder;
    const syncer::db::Options options = StoreOptions();  // Holds the filter that the store uses.
    leveldb::DB* opened = nullptr;
    CHECK(leveldb::DB::Open(options.get(), StorePath(folder), &opened).ok());
    const std::unique_ptr<leveldb::DB> db(opened);
    Replayer replayer(db.get());
    CHECK(replayer.Replay(recording.setup));

    const Clock::time_point start = Clock::now();
    bool same = true;
    for (const std::vector<Call>& page : recording.pages) same &= replayer.Replay(page);
    state.SetIterationTime(Seconds(start));
    if (!same) state.SkipWithError("a read found what the engine's did not, or a write failed");
  }
  CountCalls(recording, state);
}

void ApplyTuvo(benchmark::State& state) {
  const syncer::Payload threads = ThreadsPayload();
  const std::vector<syncer::Payload> pages = MessagePages();
  for (auto _ : state) {
    Replica replica;
    CHECK(replica.Apply(threads));

    const double heap_before = static_cast<double>(HeapBytes());
    const Clock::time_point start = Clock::now();
    for (const syncer::Payload& page : pages) CHECK(replica.Apply(page));
    state.SetIterationTime(Seconds(start));
    state.counters["heap_mib"] = (static_cast<double>(HeapBytes()) - heap_before) / (1 << 20);
  }
}

// ---- The first sync of a large account. ----

// Each iteration is a whole first sync, page after page, into an empty store; then, untimed in
// the iteration's time, the update of one contact in the address book that it made.
void FirstSync(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<syncer::Payload> pages = FirstSyncPages(count);
  for (auto _ : state) {
    Replica replica;
    const Clock::time_point start = Clock::now();
    for (const syncer::Payload& page : pages) CHECK(replica.Apply(page));
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    state.counters["usec_per_object"] = seconds * 1e6 / (4.0 * count);

    std::vector<double> updates;
    for (int sequence = 2; sequence < 2 + CONTACT_UPDATES_; ++sequence) {
      syncer::Payload update;
      *update.add_contacts() = Contact(count / 2, sequence);
      const Clock::time_point update_start = Clock::now();
      CHECK(replica.Apply(update));
      updates.push_back(Seconds(update_start) * 1e3);
    }
    std::ranges::sort(updates);
    state.counters["contact_update_ms"] = updates[updates.size() / 2];
  }
}

BENCHMARK(ApplyLevelDb)
    ->Name("apply/leveldb")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyTuvo)
    ->Name("apply/tuvo")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstSync)
    ->Name("first_sync_growth/2000")
    ->Arg(2'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstSync)
    ->Name("first_sync_growth/20000")
    ->Arg(20'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstSync)
    ->Name("first_sync_growth/200000")
    ->Arg(200'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
