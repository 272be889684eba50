// The order of people by affinity in the local indexes' lists. Affinities come from the service, so
// one may be NaN: it sorts after every number, so that the order stays a strict weak one.

#pragma once

#include <cmath>

namespace syncer::local_indexes {

// Whether `a` sorts before `b`: the higher affinity first, NaN last.
inline bool HigherAffinity(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

}  // namespace syncer::local_indexes
