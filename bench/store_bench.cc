// The store's start and close, around a repair and without one. A user's store of 16, 128 or
// 512 MiB, as a first sync leaves it, is repaired on the open that follows its mark for repair,
// and closed at once, in a child process whose peak memory is measured; the same stores are opened
// as they are, and closed; and a store is closed with a memtable that holds a share of LevelDB's
// write buffer. Each benchmark opens the store again afterwards and checks that it holds what was
// written, and that the repair took its mark away.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <leveldb/env.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/repairing_start.h"
#include "bench/target.h"
#include "bench/temp_folder.h"
#include "bench/workspace.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/options.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"

namespace bench {
namespace {

const RegisteredTargets TARGETS_ = {
    {"store_repair_growth",
     Target::FIGURE,
     0,
     {"store_repair/512", "open_ms_per_mib"},
     {"store_repair/16", "open_ms_per_mib"}},
    {"store_repair_close_growth",
     Target::FIGURE,
     0,
     {"store_repair/512", "close_ms_per_mib"},
     {"store_repair/16", "close_ms_per_mib"}},
    {"store_repair_close_per_open",
     Target::FIGURE,
     0,
     {"store_repair/512", "close_ms_per_mib"},
     {"store_repair/512", "open_ms_per_mib"}},
    // The peak memory of a repairing start, which must not grow with the store.
    {"store_repair_peak_growth",
     Target::FIGURE,
     0,
     {"store_repair/512", "peak_rss_mib"},
     {"store_repair/16", "peak_rss_mib"}},
    {"store_open_growth", Target::FIGURE, 0, {"store_open/512"}, {"store_open/16"}},
    {"store_close_growth",
     Target::FIGURE,
     0,
     {"store_close/3.6", "ms_per_mib"},
     {"store_close/0.5", "ms_per_mib"}},
};

constexpr char USER_ID_[] = "abcAE000000";
constexpr char SERVICE_[] = "https://api.tuvo.invalid";
// LevelDB's write buffer, which it compares with what its memtable takes.
constexpr double WRITE_BUFFER_MIB_ = 4;
constexpr double MIB_ = 1 << 20;
// The store's mark that its next open must repair it, and the status text that it begins with.
constexpr char REPAIR_MARK_[] = "REPAIR";
constexpr char DAMAGE_[] = "Corruption: bad block";

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The folder of the user's store in `folder`.
std::string StorePath(const TempFolder& folder) {
  return syncer::Database::StorePath(USER_ID_, folder.path(), SERVICE_);
}

// The files of a store folder with a name that ends in `suffix`, or all of them.
std::vector<std::filesystem::path> StoreFiles(const std::string& store, const char* suffix = "") {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(store)) {
    if (entry.is_regular_file() && entry.path().string().ends_with(suffix)) {
      files.push_back(entry.path());
    }
  }
  return files;
}

double SizeMib(const std::vector<std::filesystem::path>& files) {
  double bytes = 0;
  for (const std::filesystem::path& file : files) {
    bytes += static_cast<double>(std::filesystem::file_size(file));
  }
  return bytes / MIB_;
}

// Whether every log of the closed store is empty: the close wrote what the memtable held into a
// table.
bool LogsEmpty(const std::string& store) { return SizeMib(StoreFiles(store, ".log")) == 0; }

// Writes a file, or the names in a folder, out to the disk.
void SyncFile(const std::filesystem::path& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  CHECK(descriptor >= 0);
  CHECK(fsync(descriptor) == 0);
  close(descriptor);
}

// The same for everything below `path`, and `path` itself.
void SyncTree(const std::filesystem::path& path) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    if (entry.is_regular_file() || entry.is_directory()) SyncFile(entry.path());
  }
  SyncFile(path);
}

// The store's file layer, which also tells when LevelDB's background work has run out: each
// piece of it that ends schedules the next, if any, before it ends.
// Must outlive the stores that use it.
class IdleWatch final : public leveldb::EnvWrapper {
 public:
  IdleWatch() : EnvWrapper(syncer::db::Options().env()) {}
  IdleWatch(const IdleWatch&) = delete;
  IdleWatch& operator=(const IdleWatch&) = delete;
  // Once the last piece is done with it.
  ~IdleWatch() override { WaitUntilIdle(); }

  void Schedule(void (*function)(void*), void* argument) override {
    {
      const std::lock_guard lock(mutex_);
      ++scheduled_;
    }
    target()->Schedule(&Run, new Work{this, function, argument});
  }

  void WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return scheduled_ == 0; });
  }

 private:
  struct Work {
    IdleWatch* watch;
    void (*function)(void*);
    void* argument;
  };

  static void Run(void* argument) {
    const std::unique_ptr<Work> work(static_cast<Work*>(argument));
    work->function(work->argument);
    const std::lock_guard lock(work->watch->mutex_);
    --work->watch->scheduled_;
    work->watch->idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  int scheduled_ = 0;
};

// The open of the user's store in `folder`; `open_status` and `repair_status` may be null.
std::unique_ptr<syncer::Database> Open(const std::string& folder, leveldb::Status* open_status,
                                       leveldb::Status* repair_status,
                                       leveldb::Env* file_layer = nullptr) {
  auto database = std::make_unique<syncer::Database>();
  if (file_layer) database->SetFileLayer(file_layer);
  if (!database->Open(USER_ID_, folder, SERVICE_, false, true, open_status, repair_status)) {
    return nullptr;
  }
  return database;
}

// A user's store of about `mib` MiB, made through the engine and closed. LevelDB has finished
// the compactions that its making called for, so that none is left to run under a timed open or
// close.
class MadeStore {
 public:
  explicit MadeStore(double mib) : workspace_(mib) {
    const Clock::time_point start = Clock::now();
    IdleWatch watch;
    {
      const std::unique_ptr<syncer::Database> database =
          Open(folder_.path(), nullptr, nullptr, &watch);
      CHECK(database);
      workspace_.Write(*database->storage());
      compound_checksum_ = database->ComputeCompoundChecksum();
    }
    // Opened once more, so that what the close wrote is compacted too.
    {
      const std::unique_ptr<syncer::Database> database =
          Open(folder_.path(), nullptr, nullptr, &watch);
      CHECK(database);
      watch.WaitUntilIdle();
    }
    make_seconds_ = SecondsSince(start);
    mib_ = SizeMib(StoreFiles(StorePath(folder_)));
  }

  // A copy of the closed store, in `folder`, written out to the disk: otherwise the first sync of
  // the store's files, in the timed work, would wait for the whole copy to be written.
  void CopyTo(const TempFolder& folder) const {
    std::filesystem::copy(folder_.path(), folder.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    SyncTree(folder.path());
  }

  const Workspace& workspace() const { return workspace_; }
  std::uint64_t compound_checksum() const { return compound_checksum_; }
  double mib() const { return mib_; }
  double make_seconds() const { return make_seconds_; }

 private:
  const TempFolder folder_;
  Workspace workspace_;
  std::uint64_t compound_checksum_ = 0;
  double mib_ = 0;
  double make_seconds_ = 0;
};

// The store of `mib` MiB, made once per run. Only the latest is kept, for the disk's sake: the
// benchmarks are registered size by size.
const MadeStore& StoreOf(double mib) {
  static std::unique_ptr<MadeStore> store;
  static double made_mib = 0;
  if (!store || made_mib != mib) {
    store.reset();
    store = std::make_unique<MadeStore>(mib);
    made_mib = mib;
  }
  return *store;
}

void ReportStore(benchmark::State& state, const MadeStore& store) {
  state.counters["store_mib"] = store.mib();
  state.counters["objects"] = store.workspace().objects();
  state.counters["make_s"] = store.make_seconds();
}

// What was written into a copy of a made store after it was made: the messages, how many of them
// each list gained, and the checksums that they came to.
struct Written {
  std::vector<std::string> ids;
  std::map<std::string, int> listed;
  std::uint64_t compound_checksum = 0;
};

// Why the store in `folder`, closed, does not open again as it is with what was made and then
// `written`, or nothing. Of what was made it looks at the checksums and at a few chats and
// documents: each list's length, and its thread and latest object.
std::optional<std::string> CheckReopened(const TempFolder& folder, const MadeStore& made,
                                         const Written& written = {}) {
  if (!LogsEmpty(StorePath(folder))) return "the close left records in the log";
  if (std::filesystem::exists(StorePath(folder) + "/" + REPAIR_MARK_)) {
    return "the store is marked for repair";
  }
  leveldb::Status open_status;
  const std::unique_ptr<syncer::Database> database = Open(folder.path(), &open_status, nullptr);
  if (!database || !open_status.ok()) return "the store did not open as it was";

  const std::uint64_t compound =
      written.ids.empty() ? made.compound_checksum() : written.compound_checksum;
  if (database->ComputeCompoundChecksum() != compound) return "the checksums differ";
  for (const Workspace::Listed& listed : made.workspace().samples()) {
    std::vector<std::string> ids;
    database->LoadIndex(listed.list_id, &ids);
    const auto added = written.listed.find(listed.list_id);
    const int count = listed.count + (added == written.listed.end() ? 0 : added->second);
    if (static_cast<int>(ids.size()) != count) return "the list " + listed.list_id + " differs";
    if (!database->HasObject(listed.thread_id, false) ||
        !database->HasObject(listed.last_id, false)) {
      return "an object of " + listed.thread_id + " is missing";
    }
  }
  for (const std::string& id : written.ids) {
    if (!database->HasObject(id, false)) return "a message written before the close is missing";
  }
  return std::nullopt;
}

// ---- The open that repairs, and the close right after it. ----

// An iteration is the open of a copy of the store that a repair mark asks to repair, then its
// close with nothing written, both in a child process of their own. The open is its time; the
// close and the child's peak resident memory, counters.
void Repair(benchmark::State& state, double mib) {
  const MadeStore& made = StoreOf(mib);
  double open_seconds = 0, close_seconds = 0, peak_rss_mib = 0;
  for (auto _ : state) {
    const TempFolder folder;
    made.CopyTo(folder);
    const std::string mark = StorePath(folder) + "/" + REPAIR_MARK_;
    std::ofstream(mark) << DAMAGE_ << "\n";
    SyncFile(mark);

    const std::optional<RepairingStart> start = StartInChild(folder.path(), USER_ID_, SERVICE_);
    if (!start || !start->repaired || std::filesystem::exists(mark)) {
      state.SkipWithError("the store was not repaired, or kept its mark");
      break;
    }
    state.SetIterationTime(start->open_seconds);
    open_seconds += start->open_seconds;
    close_seconds += start->close_seconds;
    peak_rss_mib = std::max(peak_rss_mib, start->peak_rss_mib);
    if (const std::optional<std::string> mismatch = CheckReopened(folder, made)) {
      state.SkipWithError(mismatch->c_str());
      break;
    }
  }
  const double per_iteration_ms = 1e3 / static_cast<double>(state.iterations());
  state.counters["open_ms_per_mib"] = open_seconds * per_iteration_ms / made.mib();
  state.counters["close_ms"] = close_seconds * per_iteration_ms;
  state.counters["close_ms_per_mib"] = close_seconds * per_iteration_ms / made.mib();
  state.counters["peak_rss_mib"] = peak_rss_mib;
  ReportStore(state, made);
}

// ---- The open of a store that is not damaged, and its close. ----

// An iteration is the open of a copy of the store as it was closed, then its close with nothing
// written. The open is its time; the close, a counter.
void OrdinaryOpen(benchmark::State& state, double mib) {
  const MadeStore& made = StoreOf(mib);
  double close_seconds = 0;
  for (auto _ : state) {
    const TempFolder folder;
    made.CopyTo(folder);

    leveldb::Status open_status;
    Clock::time_point start = Clock::now();
    std::unique_ptr<syncer::Database> database = Open(folder.path(), &open_status, nullptr);
    state.SetIterationTime(SecondsSince(start));
    const bool opened = database && open_status.ok() && !database->TakeDamageReport();
    start = Clock::now();
    database.reset();
    close_seconds += SecondsSince(start);

    if (!opened) {
      state.SkipWithError("the store did not open as it was");
      break;
    }
    if (const std::optional<std::string> mismatch = CheckReopened(folder, made)) {
      state.SkipWithError(mismatch->c_str());
      break;
    }
  }
  state.counters["close_ms"] = close_seconds * 1e3 / static_cast<double>(state.iterations());
  ReportStore(state, made);
}

// ---- The close of a store whose memtable holds part of the write buffer. ----

// The logs of the store in `folder`, by name.
std::vector<std::filesystem::path> Logs(const TempFolder& folder) {
  std::vector<std::filesystem::path> logs = StoreFiles(StorePath(folder), ".log");
  std::ranges::sort(logs);
  return logs;
}

// The new messages that fill LevelDB's write buffer, found by writing them one at a time into a
// copy of the store until LevelDB starts a new log, as it does when its memtable is full. Every
// message weighs the same in the memtable: its record, its list entry, and the checksum records
// of itself, its group and its chat.
int MessagesPerWriteBuffer(const MadeStore& made) {
  const TempFolder folder;
  made.CopyTo(folder);
  const std::unique_ptr<syncer::Database> database = Open(folder.path(), nullptr, nullptr);
  CHECK(database);
  const std::vector<std::filesystem::path> logs = Logs(folder);
  for (int n = 0;; ++n) {
    syncer::Changes changes(syncer::Changes::NETWORK);
    CHECK(database->storage()->Write(*made.workspace().NextMessage(n), &changes));
    if (Logs(folder) != logs) return n;
  }
}

// An iteration opens a copy of the 16 MiB store, writes new messages into its chats one at a
// time until its memtable holds about `mib`, and is timed as the store closes. The reads of those
// writes may have called for a compaction, which the close would wait for: it is let finish
// first, so that the time is the close's own.
void Close(benchmark::State& state, double mib) {
  const MadeStore& made = StoreOf(16);
  static const int messages_per_write_buffer = MessagesPerWriteBuffer(made);
  const int count = static_cast<int>(messages_per_write_buffer * mib / WRITE_BUFFER_MIB_);
  double seconds = 0;
  for (auto _ : state) {
    const TempFolder folder;
    made.CopyTo(folder);
    IdleWatch watch;
    std::unique_ptr<syncer::Database> database = Open(folder.path(), nullptr, nullptr, &watch);
    CHECK(database);
    const std::vector<std::filesystem::path> logs = Logs(folder);
    Written written;
    for (int n = 0; n < count; ++n) {
      const std::unique_ptr<syncer::Message> message = made.workspace().NextMessage(n);
      syncer::Changes changes(syncer::Changes::NETWORK);
      CHECK(database->storage()->Write(*message, &changes));
      written.ids.push_back(message->id());
      ++written.listed["Message/" + message->thread_id()];
    }
    written.compound_checksum = database->ComputeCompoundChecksum();
    watch.WaitUntilIdle();
    const bool one_memtable = Logs(folder) == logs;

    const Clock::time_point start = Clock::now();
    database.reset();
    const double elapsed = SecondsSince(start);
    state.SetIterationTime(elapsed);
    seconds += elapsed;

    if (!one_memtable) {
      state.SkipWithError("the writes filled more than one memtable");
      break;
    }
    if (const std::optional<std::string> mismatch = CheckReopened(folder, made, written)) {
      state.SkipWithError(mismatch->c_str());
      break;
    }
  }
  state.counters["messages"] = count;
  state.counters["ms_per_mib"] = seconds * 1e3 / static_cast<double>(state.iterations()) / mib;
}

// Size by size, so that each store is made once. The large cases run once per run, so that they
// add about three minutes to it: making the store of 512 MiB takes more than a minute, and its
// repair about as long.
BENCHMARK_CAPTURE(Close, 0.5, 0.5)
    ->Name("store_close/0.5")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK_CAPTURE(Close, 2, 2)
    ->Name("store_close/2")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK_CAPTURE(Close, 3.6, 3.6)
    ->Name("store_close/3.6")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3);
BENCHMARK_CAPTURE(OrdinaryOpen, 16, 16)
    ->Name("store_open/16")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK_CAPTURE(Repair, 16, 16)
    ->Name("store_repair/16")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(OrdinaryOpen, 128, 128)
    ->Name("store_open/128")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Repair, 128, 128)
    ->Name("store_repair/128")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(OrdinaryOpen, 512, 512)
    ->Name("store_open/512")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Repair, 512, 512)
    ->Name("store_repair/512")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace bench
