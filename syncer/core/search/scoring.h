// How a search result is ranked. These are pure functions.

#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "proto/autocomplete.pb.h"
#include "syncer/core/search/entry.h"
#include "syncer/core/search/thread_index.h"

namespace syncer::search {

using Features = autocomplete::MatchFeatureVector;

// What a score depends on beside the result itself.
struct ScoringContext {
  std::string_view normalized_query;
  std::string_view user_id;
  std::int64_t now_usec;
};

// How well one of a thread's texts matches the query.
struct MatchStrength {
  Level level;
  float score;
  // The matching pairs of a query's term and a word of the text, over the number of terms.
  float query_fraction;
};

// The kind that a result is reported as: just FRAGMENT for a fragment's thread.
autocomplete::Type ResultType(const Entry& entry);

Features EntryFeatures(const Entry& entry, const ScoringContext& context);
Features ThreadFeatures(const ThreadEntry& thread, const ScoringContext& context);
void AddMatchFeatures(const MatchStrength& match, Features* features);

// The weighted sum of the features.
float Score(const Features& features);

// A key that sorts scores best first. The service's numbers can make a NaN, which sorts last.
inline std::pair<bool, float> BestFirst(float score) {
  return std::isnan(score) ? std::pair(true, 0.0f) : std::pair(false, -score);
}

}  // namespace syncer::search
