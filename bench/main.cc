// Runs the benchmarks, then reports each of their targets as met or missed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "bench/repairing_start.h"
#include "bench/target.h"

namespace bench {
namespace {

// Built on the first call, because RegisteredTargets objects in other source files call it during
// static initialization, in an unspecified order; a namespace-scope vector might not be
// constructed yet.
std::vector<Target>& Targets() {
  static std::vector<Target> targets;
  return targets;
}

// Prints the usual table, and keeps its figures.
class Reporter : public benchmark::ConsoleReporter {
 public:
  Reporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      failed_ |= run.error_occurred;
      // Repetitions also yield aggregate rows, such as the mean, which must not count as further
      // samples.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string& name = run.run_name.function_name;
      // Seconds per iteration, whatever unit the table shows, or the manual time where a benchmark
      // sets it. The empty counter name stands for the time.
      samples_[{name, ""}].push_back(run.real_accumulated_time / run.iterations);
      for (const auto& [counter, value] : run.counters) samples_[{name, counter}].push_back(value);
    }
  }

  void ReportTarget(const Target& target) const {
    const std::optional<double> figure = Median(target.figure);
    const std::optional<double> divisor =
        target.divisor.benchmark.empty() ? 1.0 : Median(target.divisor);
    // A benchmark that was filtered out or failed in every run has no samples, so its targets
    // print nothing rather than a miss.
    if (!figure || !divisor) return;

    // Medians of 0.30 and 0.24 seconds give 1.25, which meets an AT_MOST bound of 1.5.
    const double measured = *figure / *divisor;
    if (target.comparison == Target::FIGURE) {
      std::printf("%s %.2f\n", target.name.c_str(), measured);
      return;
    }
    const bool at_least = target.comparison == Target::AT_LEAST;
    const bool met = at_least ? measured >= target.bound : measured <= target.bound;
    std::printf("%s %.2f %s %g %s\n", target.name.c_str(), measured,
                at_least ? ">=" : "<=", target.bound, met ? "ok" : "MISSED");
  }

  // Whether a benchmark could not do its work.
  bool failed() const { return failed_; }

 private:
  std::optional<double> Median(const Figure& figure) const {
    const auto found = samples_.find({figure.benchmark, figure.counter});
    if (found == samples_.end()) return std::nullopt;
    std::vector<double> samples = found->second;
    std::ranges::sort(samples);
    // With an even count this is the upper of the middle two: four samples give index 2. An entry
    // is created only to receive a sample, so the vector is never empty.
    return samples[samples.size() / 2];
  }

  // By benchmark and counter.
  std::map<std::pair<std::string, std::string>, std::vector<double>> samples_;
  bool failed_ = false;
};

}  // namespace

RegisteredTargets::RegisteredTargets(std::initializer_list<Target> targets) {
  Targets().insert(Targets().end(), targets);
}

}  // namespace bench

int main(int argc, char* argv[]) {
  if (const std::optional<int> code = bench::RunRepairingStartChild(argc, argv)) return *code;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  bench::Reporter reporter;
  const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n");
  for (const bench::Target& target : bench::Targets()) reporter.ReportTarget(target);
  // A missed target leaves the exit code at 0; a failed run, or a filter that matches no
  // benchmark, makes it 1.
  return ran == 0 || reporter.failed() ? 1 : 0;
}
