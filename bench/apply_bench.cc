// Applying what the service sends: a backlog of new messages, against LevelDB alone doing the same
// batches; the heap that it leaves behind; and how the first sync of a large account grows.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/recorded_batches.h"
#include "bench/target.h"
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
constexpr int PAGE_SIZE_ = 1'000;
// LevelDB alone reads this many keys for each message it writes.
constexpr int READS_PER_MESSAGE_ = 4;
constexpr std::int64_t START_USEC_ = 1'700'000'000'000'000;
constexpr char USER_ID_[] = "abcAE000000";
constexpr char COMPANY_ID_[] = "abcAc000001";

const RegisteredTargets TARGETS_ = {
    {"apply", Target::AT_MOST, 1.5, {"apply/tuvo"}, {"apply/leveldb"}},
    {"apply_memory", Target::AT_MOST, 64, {"apply/tuvo", "heap_mib"}},
    {"first_sync_growth",
     Target::AT_MOST,
     2,
     {"first_sync_growth/20000", "usec_per_object"},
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

// An id of the service's form: three characters, "A", the kind's character, six digits.
std::string Id(char kind, int n) {
  std::string digits = std::to_string(n);
  return std::string("abcA") + kind + std::string(6 - digits.size(), '0') + digits;
}

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tuvo-bench-XXXXXX").string();
    CHECK(mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { std::filesystem::remove_all(path_); }

  std::string store() const { return path_ + "/store"; }

 private:
  std::string path_;
};

// The options that the database opens a store with.
syncer::db::Options StoreOptions(leveldb::Env* env) {
  syncer::db::Options options;
  options.set_create_if_missing(true);
  options.set_max_open_files(20);
  options.set_bloom_filter_bits_per_key(10);
  if (env) options.set_env(env);
  return options;
}

std::unique_ptr<syncer::db::DB> OpenStore(const Folder& folder, leveldb::Env* env) {
  std::unique_ptr<syncer::db::DB> db;
  const leveldb::Status status = syncer::db::Open(StoreOptions(env), folder.store(), &db);
  CHECK(status.ok());
  return db;
}

// A store with what the database builds over it.
class Replica {
 public:
  explicit Replica(leveldb::Env* env = nullptr)
      : db_(OpenStore(folder_, env)),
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
  const Folder folder_;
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

// What the engine's own run logs: the batches of setting up, then those of the pages.
struct Recording {
  std::vector<Batch> setup;
  std::vector<Batch> pages;
};

Recording RecordBacklog() {
  RecordingEnv env(syncer::db::Options().env());
  Replica replica(&env);
  Recording recording;
  CHECK(replica.Apply(ThreadsPayload()));
  recording.setup = env.TakeBatches();
  for (const syncer::Payload& page : MessagePages()) CHECK(replica.Apply(page));
  recording.pages = env.TakeBatches();
  return recording;
}

void Replay(syncer::db::DB* db, const Batch& batch) {
  syncer::db::WriteBatch write;
  for (const Operation& operation : batch) {
    if (operation.put) {
      write.Put(operation.key, operation.value);
    } else {
      write.Delete(operation.key);
    }
  }
  CHECK(db->Write({}, &write).ok());
}

// LevelDB alone: for each message, reads of four keys that its batch writes, and the batch.
void ApplyLevelDb(benchmark::State& state) {
  const Recording recording = RecordBacklog();
  for (auto _ : state) {
    const Folder folder;
    const std::unique_ptr<syncer::db::DB> db = OpenStore(folder, nullptr);
    for (const Batch& batch : recording.setup) Replay(db.get(), batch);

    const Clock::time_point start = Clock::now();
    std::string value;
    for (const Batch& batch : recording.pages) {
      for (int r = 0; r < READS_PER_MESSAGE_ && !batch.empty(); ++r) {
        benchmark::DoNotOptimize(db->Get({}, batch[r % batch.size()].key, &value).ok());
      }
      Replay(db.get(), batch);
    }
    state.SetIterationTime(Seconds(start));
    state.counters["batches"] = static_cast<double>(recording.pages.size());
  }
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

// `count` each of users, contacts, threads and unread signals, in one payload, as a first sync
// brings them. The signed-in user is in a company with a tenth of the people.
syncer::Payload FirstSyncPayload(int count) {
  syncer::Payload payload;
  for (int i = 0; i < count; ++i) {
    syncer::User* user = payload.add_users();
    user->set_id(Id('E', i));
    user->set_sequence(1);
    user->set_part_checksum(0x1000 + i);
    user->set_name("Person " + std::to_string(i));
    user->set_first_name("Person");
    if (i == 0) user->mutable_company_data()->set_id(COMPANY_ID_);

    syncer::Contact* contact = payload.add_contacts();
    contact->set_id(Id('J', i));
    contact->set_sequence(1);
    contact->set_part_checksum(0x2000 + i);
    contact->set_user_id(Id('E', i + 1));
    contact->set_affinity((i * 7919) % 1000 / 10.0);
    contact->set_last_direct_message_usec(START_USEC_ + i);
    if (i % 10 == 0) contact->set_company_id(COMPANY_ID_);

    syncer::Thread* thread = payload.add_threads();
    thread->set_id(Id('A', i));
    thread->set_sequence(1);
    thread->set_part_checksum(0x3000 + i);
    thread->set_title("Chat " + std::to_string(i));
    thread->set_thread_class(proto::threads::ThreadEnum::TWO_PERSON_CHAT);
    thread->set_created_usec(START_USEC_ + i);
    thread->set_updated_usec(START_USEC_ + i);

    syncer::Signal* signal = payload.add_signals();
    signal->set_id(Id('e', i));
    signal->set_sequence(1);
    signal->set_part_checksum(0x4000 + i);
    signal->set_thread_id(Id('A', i));
    signal->set_user_id(Id('E', i + 1));
    // Out of display order, as the service's pages are.
    signal->set_display_usec(START_USEC_ + (i * 7919LL) % count);
    signal->set_unseen_usec(START_USEC_ + i);
    signal->set_unread_usec(START_USEC_ + i);
  }
  return payload;
}

void FirstSync(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const syncer::Payload payload = FirstSyncPayload(count);
  for (auto _ : state) {
    Replica replica;
    const Clock::time_point start = Clock::now();
    CHECK(replica.Apply(payload));
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    state.counters["usec_per_object"] = seconds * 1e6 / (4.0 * count);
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

}  // namespace
}  // namespace bench
