#include "syncer/core/search/ranking.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "syncer/core/search/text.h"

namespace syncer::search {
namespace {

using autocomplete::Match;

// A shorter term matches too much to be worth showing in a second text.
constexpr std::size_t SHORTEST_REPEATED_TERM_ = 3;

// A word that several terms begin weighs only once.
double WeightOfWords(std::span<const Hit> text_hits) {
  std::map<std::string_view, float> weights;
  for (const Hit& hit : text_hits) {
    if (hit.word_weight != 0) weights.emplace(*hit.word, hit.word_weight);
  }
  double sum = 0;
  for (const auto& [word, weight] : weights) sum += weight;
  return sum;
}

// A text without weights counts by the share of its words that match.
MatchStrength StrengthOf(std::span<const Hit> text_hits, const Terms& terms) {
  const Hit& text = text_hits.front();
  double matching = 0;
  for (const Hit& hit : text_hits) matching += terms.distinct()[hit.term].count;

  double score = WeightOfWords(text_hits);
  // A person who is found by e-mail address can have a name without words.
  if (!(score > 0)) score = matching / std::max(text.word_count, 1);
  if (text.text_score != 0) score *= text.text_score;
  return {.level = text.level,
          .score = static_cast<float>(score),
          .query_fraction = static_cast<float>(matching) / terms.sequence().size()};
}

Match MatchOf(std::span<const Hit> text_hits, const Terms& terms) {
  const MatchStrength strength = StrengthOf(text_hits, terms);
  Match match;
  match.set_type(static_cast<Match::Type>(strength.level));
  match.set_term(*text_hits.front().text);
  match.set_score(strength.score);
  match.set_query_fraction(strength.query_fraction);
  // Each term as it was typed, once for every word that it begins.
  for (const int term : terms.sequence()) {
    const auto words = std::ranges::upper_bound(text_hits, term, {}, &Hit::term) -
                       std::ranges::lower_bound(text_hits, term, {}, &Hit::term);
    for (auto i = words; i > 0; --i) match.add_query_tokens(terms.distinct()[term].text);
  }
  return match;
}

// Decides, for a thread's matches from best to worst, which ones tell the user something new: a
// term that no earlier match covers, or a different name for a term that one does.
class MatchSelector {
 public:
  explicit MatchSelector(Kinds kind)
      : is_chat_(kind == autocomplete::GROUP_CHAT || kind == autocomplete::TWO_PERSON_CHAT) {}

  bool Keep(const Match& match) {
    const bool may_repeat = !is_chat_ && match.type() != Match::QUATERNARY;
    enum { NONE, NEW, REPEAT } state = NONE;
    for (const std::string& term : match.query_tokens()) {
      if (covered_terms_.insert(term).second) {
        state = NEW;
      } else if (may_repeat && term.size() >= SHORTEST_REPEATED_TERM_) {
        state = REPEAT;
      }
    }
    if (state == NONE) return false;
    const bool new_text = kept_texts_.insert(NormalizeText(match.term())).second;
    return state == NEW || new_text;
  }

 private:
  const bool is_chat_;
  std::set<std::string> covered_terms_;
  std::set<std::string> kept_texts_;
};

void AddMatches(Kinds kind, std::span<const Hit> hits, const Terms& terms,
                autocomplete::Results::Result::Entry* entry) {
  std::vector<Match> matches;
  while (!hits.empty()) matches.push_back(MatchOf(TakeText(&hits), terms));
  std::ranges::sort(matches, {}, [](const Match& match) {
    return std::tuple(match.type(), BestFirst(match.score()), std::string_view(match.term()));
  });

  MatchSelector selector(kind);
  for (Match& match : matches) {
    if (selector.Keep(match)) *entry->add_matches() = std::move(match);
  }
}

// One letter can match a quarter of all threads, and scoring them is mostly waiting for memory. So
// a thread is fetched ahead of its turn, and then, once it is there, the name that it points to.
// Unless it is inlined first, GCC takes this for a function without effect and drops the call.
[[gnu::always_inline]] inline void PrefetchAhead(std::span<const Hit> hits) {
  constexpr std::size_t DISTANCE_ = 8;
  if (hits.size() <= 2 * DISTANCE_) return;
  const ThreadEntry& thread = *hits[2 * DISTANCE_].thread;
  __builtin_prefetch(&thread.kind);
  __builtin_prefetch(&thread.normalized_name);
  __builtin_prefetch(&thread.affinity);
  __builtin_prefetch(&thread.last_opened_usec);
  __builtin_prefetch(hits[DISTANCE_].thread->normalized_name.data());
}

}  // namespace

void Ranking::AddEntry(const Entry& entry) { Add({&entry, nullptr, {}}); }

void Ranking::AddThread(const ThreadEntry& thread) { Add({&thread, &thread, {}}); }

void Ranking::AddThreads(std::span<const Hit> hits) {
  while (!hits.empty()) {
    PrefetchAhead(hits);
    const ThreadEntry* thread = hits.front().thread;
    Add({thread, thread, TakeThread(&hits)});
  }
}

void Ranking::AppendTo(autocomplete::Results* results, int limit) {
  if (candidates_.empty()) return;
  const std::size_t count =
      limit > 0 ? std::min<std::size_t>(limit, candidates_.size()) : candidates_.size();
  const auto better = [](const Candidate& a, const Candidate& b) {
    if (BestFirst(a.score) != BestFirst(b.score)) return BestFirst(a.score) < BestFirst(b.score);
    return std::forward_as_tuple(ResultType(*a.entry), a.entry->id) <
           std::forward_as_tuple(ResultType(*b.entry), b.entry->id);
  };
  std::ranges::partial_sort(candidates_, candidates_.begin() + count, better);

  autocomplete::Results::Result* result = results->add_results();
  for (const Candidate& candidate : std::span(candidates_).first(count)) {
    Describe(candidate, result->add_entries());
  }
}

void Ranking::Add(Candidate candidate) {
  candidate.score = Score(FeaturesOf(candidate));
  candidates_.push_back(candidate);
}

Features Ranking::FeaturesOf(const Candidate& candidate) const {
  Features features = candidate.thread ? ThreadFeatures(*candidate.thread, context_)
                                       : EntryFeatures(*candidate.entry, context_);
  for (std::span<const Hit> hits = candidate.hits; !hits.empty();) {
    AddMatchFeatures(StrengthOf(TakeText(&hits), terms_), &features);
  }
  return features;
}

void Ranking::Describe(const Candidate& candidate,
                       autocomplete::Results::Result::Entry* entry) const {
  const Entry& found = *candidate.entry;
  entry->set_id(found.id);
  entry->set_score(candidate.score);
  entry->set_type(ResultType(found));
  *entry->mutable_match_feature_vector() = FeaturesOf(candidate);
  // The editor has no object to look these up in.
  if (found.kind & autocomplete::FRAGMENT) {
    entry->set_title(found.name);
    entry->set_secret_path(found.detail);
    entry->set_base_type(static_cast<autocomplete::Type>(found.kind & ~autocomplete::FRAGMENT));
  }
  AddMatches(found.kind, candidate.hits, terms_, entry);
}

}  // namespace syncer::search
