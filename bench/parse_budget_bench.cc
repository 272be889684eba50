// What the answers of the largest first sync weigh against the budget that every answer of the
// service is held to once parsed, and what weighing one costs beside parsing it: its largest page,
// and the whole sync as if it came in one answer.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/first_sync.h"
#include "bench/target.h"
#include "proto/api.pb.h"
#include "syncer/app/api/parsed_size.h"
#include "syncer/core/base/log.h"

namespace bench {
namespace {

// As large as the largest first sync of apply_bench.
constexpr int FIRST_SYNC_COUNT_ = 200'000;
constexpr double MEBIBYTE_ = 1 << 20;

const RegisteredTargets TARGETS_ = {
    {"parse_budget_page_headroom", Target::FIGURE, 0, {"parse_budget/page", "headroom"}},
    {"parse_budget_page_walk_per_parse",
     Target::FIGURE,
     0,
     {"parse_budget/page"},
     {"parse_budget/page_parse"}},
    {"parse_budget_whole_sync_headroom",
     Target::FIGURE,
     0,
     {"parse_budget/whole_sync", "headroom"}},
    {"parse_budget_whole_sync_walk_per_parse",
     Target::FIGURE,
     0,
     {"parse_budget/whole_sync"},
     {"parse_budget/whole_sync_parse"}},
};

std::size_t HeapBytes() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

std::size_t Estimate(const std::string& answer) {
  return syncer::ParsedSize(proto::api::SyncerResponse::default_instance(), answer,
                            syncer::LARGEST_PARSED_ANSWER_)
      .value();
}

// The page of the first sync whose answer weighs most.
const std::string& LargestPage() {
  static const std::string largest = [] {
    std::string answer;
    for (syncer::Payload& page : FirstSyncPages(FIRST_SYNC_COUNT_)) {
      proto::api::SyncerResponse response;
      response.mutable_payloads()->Swap(&page);
      std::string candidate = response.SerializePartialAsString();
      if (answer.empty() || Estimate(candidate) > Estimate(answer)) answer = std::move(candidate);
    }
    return answer;
  }();
  return largest;
}

// Every page of the first sync in one answer.
const std::string& WholeSync() {
  static const std::string whole = [] {
    proto::api::SyncerResponse response;
    for (const syncer::Payload& page : FirstSyncPages(FIRST_SYNC_COUNT_)) {
      response.mutable_payloads()->MergeFrom(page);
    }
    return response.SerializePartialAsString();
  }();
  return whole;
}

// Each iteration weighs the answer. Beside it: what the estimate says, and what a parse takes of
// the heap, against the budget.
void Walk(benchmark::State& state, const std::string& (*answer_of)()) {
  const std::string& answer = answer_of();
  std::size_t estimate = 0;
  for (auto _ : state) benchmark::DoNotOptimize(estimate = Estimate(answer));

  const std::size_t heap_before = HeapBytes();
  auto parsed = std::make_unique<proto::api::SyncerResponse>();
  CHECK(parsed->ParsePartialFromString(answer));
  const double heap = static_cast<double>(HeapBytes() - heap_before);
  state.counters["wire_mib"] = static_cast<double>(answer.size()) / MEBIBYTE_;
  state.counters["estimate_mib"] = static_cast<double>(estimate) / MEBIBYTE_;
  state.counters["heap_mib"] = heap / MEBIBYTE_;
  state.counters["estimate_per_heap"] = static_cast<double>(estimate) / heap;
  state.counters["headroom"] = static_cast<double>(syncer::LARGEST_PARSED_ANSWER_) / estimate;
}

// Each iteration parses the answer, for comparison.
void Parse(benchmark::State& state, const std::string& (*answer_of)()) {
  const std::string& answer = answer_of();
  for (auto _ : state) {
    proto::api::SyncerResponse parsed;
    CHECK(parsed.ParsePartialFromString(answer));
  }
}

BENCHMARK_CAPTURE(Walk, page, &LargestPage)
    ->Name("parse_budget/page")
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Parse, page, &LargestPage)
    ->Name("parse_budget/page_parse")
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Walk, whole_sync, &WholeSync)
    ->Name("parse_budget/whole_sync")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Parse, whole_sync, &WholeSync)
    ->Name("parse_budget/whole_sync_parse")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
