// Start-up of a store that holds many threads: loading the primed kinds with the local indexes
// they fill, then the search index. The time per thread should not grow with the store. Beside it,
// the first start of a store that an older version wrote, which runs the one-shot upgrades first:
// among them the rebuild of every thread's index entries and the marking of every thread to be
// sent again.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/target.h"
#include "bench/temp_folder.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"

namespace bench {
namespace {

constexpr int SMALL_STORE_THREADS_ = 10'000;
constexpr int LARGE_STORE_THREADS_ = 100'000;
constexpr int THREADS_PER_WRITE_ = 1'000;
constexpr int VOCABULARY_SIZE_ = 20'000;
constexpr int AUTHOR_COUNT_ = 300;

const RegisteredTargets TARGETS_ = {
    {"startup_growth",
     Target::AT_MOST,
     1.5,
     {"startup_growth/100000", "usec_per_thread"},
     {"startup_growth/10000", "usec_per_thread"}},
    {"startup_upgrade_growth",
     Target::FIGURE,
     0,
     {"startup_upgrade/100000", "usec_per_thread"},
     {"startup_upgrade/10000", "usec_per_thread"}},
    {"startup_thread_index_growth",
     Target::FIGURE,
     0,
     {"startup_upgrade/100000", "thread_index_usec_per_thread"},
     {"startup_upgrade/10000", "thread_index_usec_per_thread"}},
    {"startup_thread_resync_growth",
     Target::FIGURE,
     0,
     {"startup_upgrade/100000", "thread_resync_usec_per_thread"},
     {"startup_upgrade/10000", "thread_resync_usec_per_thread"}},
};

std::string Id(const char* prefix, int i) { return prefix + std::to_string(100'000 + i); }

// Titles draw their words by Zipf's law, as people's do.
class Vocabulary {
 public:
  explicit Vocabulary(std::mt19937& random) {
    std::vector<double> frequencies;
    for (int i = 0; i < VOCABULARY_SIZE_; ++i) {
      std::string& word = words_.emplace_back(3 + random() % 7, ' ');
      for (char& letter : word) letter = static_cast<char>('a' + random() % 26);
      frequencies.push_back(1.0 / (i + 1));
    }
    draw_ = std::discrete_distribution<int>(frequencies.begin(), frequencies.end());
  }

  std::string Title(std::mt19937& random) {
    std::string title = words_[draw_(random)];
    for (int more = 1 + random() % 4; more > 0; --more) title += " " + words_[draw_(random)];
    return title;
  }

 private:
  std::vector<std::string> words_;
  std::discrete_distribution<int> draw_;
};

syncer::Thread MakeThread(int i, std::mt19937& random, Vocabulary& words) {
  syncer::Thread thread;
  thread.set_id(Id("thrAA", i));
  thread.set_sequence(1 + random() % 50);
  thread.set_part_checksum(random());
  thread.set_author_id(Id("usrAE", random() % AUTHOR_COUNT_));
  thread.set_secret_path(Id("secret", i));
  thread.set_updated_usec(1'700'000'000'000'000 + static_cast<std::int64_t>(random()) * 1000);
  thread.set_affinity(random() % 100 / 10.0);
  thread.mutable_inbox_record()->set_effective_title(words.Title(random));
  return thread;
}

// A store of `count` threads. A primed one has been started once, so that a start finds its
// one-shot upgrades done, as every start but a store's first does. One that is not primed is as an
// older version left it: none of those upgrades has run in it.
class Store {
 public:
  explicit Store(int count, bool primed = true) : count_(count) {
    std::mt19937 random(count);
    Vocabulary words(random);

    const std::unique_ptr<syncer::Database> database = Open();
    for (int first = 0; first < count; first += THREADS_PER_WRITE_) {
      std::vector<syncer::Thread> threads;
      for (int i = first; i < first + THREADS_PER_WRITE_ && i < count; ++i) {
        threads.push_back(MakeThread(i, random, words));
      }
      std::vector<const google::protobuf::Message*> objects;
      for (const syncer::Thread& thread : threads) objects.push_back(&thread);
      syncer::Changes changes(syncer::Changes::NETWORK);
      CHECK(database->storage()->Write(objects, &changes));
    }
    syncer::Payload payload;
    if (primed) CHECK(database->InitializeObjects(&payload));
  }

  std::unique_ptr<syncer::Database> Open() const { return OpenFolder(folder_.path()); }

  // A copy of the store, in a folder of its own, opened.
  std::unique_ptr<syncer::Database> OpenCopy(const TempFolder& folder) const {
    std::filesystem::copy(folder_.path(), folder.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    return OpenFolder(folder.path());
  }

  int count() const { return count_; }

 private:
  static std::unique_ptr<syncer::Database> OpenFolder(const std::string& path) {
    auto database = std::make_unique<syncer::Database>();
    CHECK(database->Open("usrAE000001", path, "https://api.tuvo.invalid", false, true, nullptr,
                         nullptr));
    return database;
  }

  const int count_;
  const TempFolder folder_;
};

// An iteration is one start: the store opened, then timed while the database loads and indexes
// what the editor needs at once.
template <int count>
void Startup(benchmark::State& state) {
  static const Store store(count);
  double seconds = 0;
  for (auto _ : state) {
    const std::unique_ptr<syncer::Database> database = store.Open();
    const auto start = std::chrono::steady_clock::now();
    syncer::Payload payload;
    CHECK(database->InitializeObjects(&payload));
    CHECK(database->InitializeIndexes(payload, nullptr));
    CHECK(payload.threads_size() == count);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
  }
  state.counters["usec_per_thread"] = seconds * 1e6 / state.iterations() / store.count();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An iteration is the first start of a copy of a store that an older version wrote, timed as a
// start is. Untimed, on another copy: the two upgrades of the threads alone, each timed.
template <int count>
void StartupUpgrade(benchmark::State& state) {
  static const Store store(count, /*primed=*/false);
  double seconds = 0, thread_index_seconds = 0, thread_resync_seconds = 0;
  for (auto _ : state) {
    {
      const TempFolder folder;
      const std::unique_ptr<syncer::Database> database = store.OpenCopy(folder);
      const auto start = std::chrono::steady_clock::now();
      syncer::Payload payload;
      CHECK(database->InitializeObjects(&payload));
      CHECK(database->InitializeIndexes(payload, nullptr));
      CHECK(payload.threads_size() == count);
      state.SetIterationTime(SecondsSince(start));
      seconds += SecondsSince(start);
    }
    {
      const TempFolder folder;
      const std::unique_ptr<syncer::Database> database = store.OpenCopy(folder);
      auto start = std::chrono::steady_clock::now();
      CHECK(database->RebuildIndexesForType(proto::id::THREAD));
      thread_index_seconds += SecondsSince(start);
      start = std::chrono::steady_clock::now();
      CHECK(database->ForceResyncForType(proto::id::THREAD));
      thread_resync_seconds += SecondsSince(start);
    }
  }
  const double per_thread = 1e6 / state.iterations() / count;
  state.counters["usec_per_thread"] = seconds * per_thread;
  state.counters["thread_index_usec_per_thread"] = thread_index_seconds * per_thread;
  state.counters["thread_resync_usec_per_thread"] = thread_resync_seconds * per_thread;
}

BENCHMARK(Startup<SMALL_STORE_THREADS_>)
    ->Name("startup_growth/10000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK(Startup<LARGE_STORE_THREADS_>)
    ->Name("startup_growth/100000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(StartupUpgrade<SMALL_STORE_THREADS_>)
    ->Name("startup_upgrade/10000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(StartupUpgrade<LARGE_STORE_THREADS_>)
    ->Name("startup_upgrade/100000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace bench
