// The save cycle of objects made offline: the claim of every one for the request, and the merge
// of the service's answer, which names each of them. The time per object must not grow much with
// their number: neither for messages, nor for sections, whose new names are written into the
// sections inside them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/target.h"
#include "bench/temp_folder.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"

namespace bench {
namespace {

const RegisteredTargets TARGETS_ = {
    {"save_growth", Target::AT_MOST, 2, {"save_growth/10000"}, {"save_growth/1000"}},
    {"save_sections_growth",
     Target::AT_MOST,
     2,
     {"save_sections_growth/10000"},
     {"save_sections_growth/1000"}},
    {"save_growth_100x", Target::FIGURE, 0, {"save_growth/100000"}, {"save_growth/1000"}},
    {"save_sections_growth_100x",
     Target::FIGURE,
     0,
     {"save_sections_growth/100000"},
     {"save_sections_growth/1000"}},
};

// The messages are spread over this many threads, so that each thread's lists grow with them.
constexpr int THREAD_COUNT_ = 10;
// Sections are made this many to a list, itself made offline.
constexpr int LIST_SIZE_ = 10;
constexpr char USER_ID_[] = "abcAE000001";

// An 11-byte server id of the kind whose base-62 digit is `kind`.
std::string ServerId(const char* prefix, char kind, int n) {
  std::string digits = std::to_string(n);
  digits.insert(0, 6 - digits.size(), '0');
  return std::string(prefix) + "A" + kind + digits;
}

// A user's database in a folder of its own, removed with it.
class Store {
 public:
  Store() {
    database_ = std::make_unique<syncer::Database>();
    CHECK(database_->Open(USER_ID_, folder_.path(), "https://api.tuvo.invalid", false, true,
                          nullptr, nullptr));
  }

  syncer::Storage& storage() { return *database_->storage(); }

 private:
  const TempFolder folder_;
  std::unique_ptr<syncer::Database> database_;
};

// Threads as the service sent them, and `count` messages written in them while offline.
void WriteOfflineMessages(syncer::Storage& storage, int count) {
  syncer::Changes changes(syncer::Changes::NETWORK);
  for (int t = 0; t < THREAD_COUNT_; ++t) {
    syncer::Thread thread;
    thread.set_id(ServerId("thr", 'A', t));
    thread.set_sequence(1);
    thread.set_part_checksum(0x100 + t);
    CHECK(storage.Write(thread, &changes));
  }
  for (int i = 0; i < count; ++i) {
    syncer::Changes local(syncer::Changes::LOCAL);
    syncer::Message message;
    message.set_id("temp:Dmsg" + std::to_string(i));
    message.set_thread_id(ServerId("thr", 'A', i % THREAD_COUNT_));
    message.set_author_id(USER_ID_);
    message.set_created_usec(1'700'000'000'000'000 + i);
    message.set_text("message " + std::to_string(i));
    for (const int field :
         {syncer::Message::kThreadIdFieldNumber, syncer::Message::kAuthorIdFieldNumber,
          syncer::Message::kCreatedUsecFieldNumber, syncer::Message::kTextFieldNumber}) {
      message.add_dirty(field);
    }
    CHECK(storage.Write(message, &local));
  }
}

// `count` sections written offline in one document, in lists written offline too.
void WriteOfflineSections(syncer::Storage& storage, int count) {
  const auto write = [&](const std::string& id, const std::string& parent_id) {
    syncer::Changes local(syncer::Changes::LOCAL);
    syncer::Section section;
    section.set_id(id);
    section.set_thread_id(ServerId("thr", 'A', 0));
    section.set_document_id(ServerId("doc", 'B', 0));
    section.set_position("p");
    if (!parent_id.empty()) section.mutable_parents()->add_ids(parent_id);
    section.add_dirty(syncer::Section::kPositionFieldNumber);
    CHECK(storage.Write(section, &local));
  };
  for (int i = 0; i < count; ++i) {
    const std::string list_id = "temp:Clist" + std::to_string(i / LIST_SIZE_);
    if (i % LIST_SIZE_ == 0) write(list_id, "");
    write("temp:Csec" + std::to_string(i), list_id);
  }
}

// Each object sent, named by the service at its first sequence.
template <typename T>
void Name(const google::protobuf::RepeatedPtrField<T>& sent, const char* prefix, char kind,
          google::protobuf::RepeatedPtrField<T>* named) {
  for (const T& object : sent) {
    T* answer = named->Add();
    *answer = object;
    answer->clear_dirty();
    answer->clear_pending();
    answer->set_id(ServerId(prefix, kind, named->size()));
    answer->set_temp_id(object.id());
    answer->set_sequence(1);
    answer->set_part_checksum(0x1000 + named->size());
  }
}

syncer::Payload Answer(const syncer::Payload& request) {
  syncer::Payload response;
  Name(request.messages(), "msg", 'D', response.mutable_messages());
  Name(request.sections(), "sec", 'C', response.mutable_sections());
  return response;
}

using Clock = std::chrono::steady_clock;

// Each iteration's time is that of the claim and the merge, per object claimed.
void SaveGrowth(benchmark::State& state, void (*write_offline)(syncer::Storage&, int)) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Store store;
    write_offline(store.storage(), count);

    syncer::Payload request;
    std::string client_id;
    std::int64_t client_sequence = 0;
    syncer::Changes claim_changes(syncer::Changes::LOCAL);
    const Clock::time_point claim_start = Clock::now();
    CHECK(
        store.storage().ClaimDirtyObjects(&request, &client_id, &client_sequence, &claim_changes));
    const Clock::duration claimed = Clock::now() - claim_start;
    const int claimed_count = request.messages_size() + request.sections_size();
    CHECK(claimed_count >= count);

    const syncer::Payload response = Answer(request);
    syncer::Changes changes(syncer::Changes::NETWORK);
    const Clock::time_point merge_start = Clock::now();
    CHECK(store.storage().SavePayloads(request, response, &changes));
    const Clock::duration merged = Clock::now() - merge_start;

    state.SetIterationTime(std::chrono::duration<double>(claimed + merged).count() / claimed_count);
  }
}

BENCHMARK_CAPTURE(SaveGrowth, messages, WriteOfflineMessages)
    ->Name("save_growth/1000")
    ->Arg(1'000)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(SaveGrowth, messages, WriteOfflineMessages)
    ->Name("save_growth/10000")
    ->Arg(10'000)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(SaveGrowth, messages, WriteOfflineMessages)
    ->Name("save_growth/100000")
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(SaveGrowth, sections, WriteOfflineSections)
    ->Name("save_sections_growth/1000")
    ->Arg(1'000)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(SaveGrowth, sections, WriteOfflineSections)
    ->Name("save_sections_growth/10000")
    ->Arg(10'000)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(SaveGrowth, sections, WriteOfflineSections)
    ->Name("save_sections_growth/100000")
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
}  // namespace bench
