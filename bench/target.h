// The targets that the benchmarks are held to. A run ends with one line for each target whose
// benchmarks it ran: NAME MEASURED >=|<= BOUND ok|MISSED, or NAME MEASURED for a figure that is
// reported and held to no bound.

#pragma once

#include <string>
#include <vector>

namespace bench {

// A figure of one benchmark: the named counter, or else the real time of an iteration.
// Of several repetitions, the median counts.
struct Figure {
  std::string benchmark;
  std::string counter = {};
};

// A speed is always the ratio of two figures from the same run, so that it means the same on any
// machine. A size has no divisor. Name the benchmarks NAME/..., so that `./dev bench NAME` runs
// them.
struct Target {
  enum Comparison { AT_LEAST, AT_MOST, FIGURE };

  std::string name;
  Comparison comparison;
  double bound;  // Unused for a FIGURE.
  Figure figure;
  Figure divisor = {};
};

// Adds targets to the report. Meant for a constant beside their benchmarks.
struct RegisteredTargets {
  RegisteredTargets(std::initializer_list<Target> targets);
};

}  // namespace bench
