#pragma once

#include <span>
#include <vector>

#include "proto/autocomplete.pb.h"
#include "syncer/core/search/matching.h"
#include "syncer/core/search/scoring.h"

namespace syncer::search {

// Scores the candidates of one query, and builds the messages of the best ones alone. Everything
// that it is given must outlive it. Not thread-safe.
class Ranking {
 public:
  Ranking(const Terms& terms, const ScoringContext& context) : terms_(terms), context_(context) {}

  void AddEntry(const Entry& entry);
  void AddThread(const ThreadEntry& thread);
  // Adds every thread of what MatchThreads has returned.
  void AddThreads(std::span<const Hit> hits);

  // Appends one Result with the best `limit` candidates, or with all if `limit` is not above 0.
  // They are ordered by score, then type, then id. Appends nothing if there is no candidate.
  void AppendTo(autocomplete::Results* results, int limit);

 private:
  struct Candidate {
    const Entry* entry;
    const ThreadEntry* thread;  // The same object, if it is a thread.
    std::span<const Hit> hits;
    float score = 0;
  };

  void Add(Candidate candidate);
  Features FeaturesOf(const Candidate& candidate) const;
  void Describe(const Candidate& candidate, autocomplete::Results::Result::Entry* entry) const;

  const Terms& terms_;
  const ScoringContext context_;
  std::vector<Candidate> candidates_;
};

}  // namespace syncer::search
