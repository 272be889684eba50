/*
 * Narrows a query term by term: the first distinct term gathers what the filter admits, and each
 * later one keeps only what is already there. Entries are matched by their own words; threads by
 * their texts and by the people linked to them. Hits stay sorted by thread, level and text
 * throughout, because the binary searches, the merging and the final splitting into runs depend on
 * it.
 */
#include "syncer/core/search/matching.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace syncer::search {
namespace {

auto ThreadOf(const Hit& hit) { return hit.thread; }

// Two people of one name count as one text.
auto TextOf(const Hit& hit) { return std::tie(hit.thread, hit.level, *hit.text); }

template <typename Key>
std::span<const Hit> TakeRun(std::span<const Hit>* hits, Key key) {
  // Starts at 1 because the first hit always belongs to its own run, which is why `hits` must not
  // be empty. For threads A, A, B it returns the two of A and leaves B in `hits`.
  std::size_t size = 1;
  while (size < hits->size() && key((*hits)[size]) == key(hits->front())) ++size;
  return std::exchange(*hits, hits->subspan(size)).first(size);
}

// The hits of one term in the threads that `wanted` accepts, sorted by thread and text.
template <typename Wanted>
std::vector<Hit> FindHits(const ThreadIndex& threads, const EntryIndex& entries, const Terms& terms,
                          int term, int max_level, Wanted wanted) {
  const std::string& prefix = terms.distinct()[term].text;
  std::vector<Hit> hits;
  const auto add_links = [&](const std::string& word, std::string_view, EntryIndex::Token token) {
    const NamedEntry& person = *token.entry;
    const ThreadIndex::Links* links = threads.FindLinks(person.id);
    if (!links) return;
    for (const auto& [link, score] : *links) {
      const auto [thread, level] = link;
      if (level > max_level || !wanted(*thread)) continue;
      // The word weight of 0 makes the ranking score a name by the share of its words that match.
      hits.push_back({thread, &person.name, &word, score, level, person.word_count, 0, term});
    }
  };
  const auto add_value = [&](const std::string& word, const Value* value, float weight) {
    if (value->level > max_level || !wanted(*value->thread)) return;
    hits.push_back({value->thread, &value->text, &word, value->score, value->level,
                    value->word_count, weight, term});
  };

  if (max_level >= AUTHOR) entries.words().ForEachWithPrefix(prefix, add_links);
  threads.words().ForEachWithPrefix(prefix, add_value);
  // The thread is the first sort key, so the result can also be searched by thread alone, as
  // HasThread does.
  std::ranges::stable_sort(hits, {}, TextOf);
  return hits;
}

bool HasThread(const std::vector<Hit>& hits, const ThreadEntry* thread) {
  return std::ranges::binary_search(hits, thread, {}, ThreadOf);
}

}  // namespace

// The words "to be or to" give the distinct terms to (2), be (1), or (1) and the sequence 0, 1, 2,
// 0. The map's views point into `words`, since strings in distinct_ can move as it grows.
Terms::Terms(const std::vector<std::string>& words) {
  std::unordered_map<std::string_view, int> positions;
  for (const std::string& word : words) {
    const auto [position, added] = positions.try_emplace(word, distinct_.size());
    if (added) distinct_.push_back({word, 0});
    ++distinct_[position->second].count;
    sequence_.push_back(position->second);
  }
}

std::vector<const Entry*> MatchEntries(const EntryIndex& entries, const Terms& terms,
                                       const Filter& filter) {
  using Candidate = std::pair<const Entry*, Kinds>;
  std::vector<Candidate> candidates;  // Sorted.
  for (const Terms::Term& term : terms.distinct()) {
    const bool first = &term == &terms.distinct().front();
    std::vector<Candidate> found;
    entries.words().ForEachWithPrefix(
        term.text, [&](const std::string&, std::string_view, EntryIndex::Token token) {
          const Candidate candidate(token.entry, token.kind);
          // The kind is part of the candidate, so an entry has to match every term through links
          // of one same kind.
          if (first ? filter(token.kind, token.entry->id)
                    : std::ranges::binary_search(candidates, candidate)) {
            found.push_back(candidate);
          }
        });
    // Words are visited in the index's order, not by entry, so sorting is needed for the next
    // term's binary search. Duplicates arise when one term begins two words of an entry, as "an"
    // does for "ann" and "anna".
    std::ranges::sort(found);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    candidates = std::move(found);
    if (candidates.empty()) break;
  }

  std::vector<const Entry*> matched;
  for (const auto& [entry, kind] : candidates) matched.push_back(entry);
  return matched;
}

std::vector<Hit> MatchThreads(const ThreadIndex& threads, const EntryIndex& entries,
                              const Terms& terms, int max_level, const Filter& filter) {
  // FindHits reads the term at position 0, which must exist.
  if (terms.distinct().empty()) return {};
  std::vector<Hit> hits = FindHits(threads, entries, terms, 0, max_level, [&](const auto& thread) {
    return filter(thread.kind, thread.id);
  });

  for (int term = 1; term < std::ssize(terms.distinct()) && !hits.empty(); ++term) {
    const std::vector<Hit> more =
        FindHits(threads, entries, terms, term, max_level,
                 [&](const auto& thread) { return HasThread(hits, &thread); });
    // If "jo" hit threads A and B but "sm" hits only B, the hits of A are dropped here.
    std::erase_if(hits, [&](const Hit& hit) { return !HasThread(more, hit.thread); });
    // Both halves are already sorted, and the merge puts earlier terms first among equal texts.
    // The hits of one text thus stay in order of `term`, which MatchOf's binary searches need.
    std::ranges::inplace_merge(hits, hits.insert(hits.end(), more.begin(), more.end()), {}, TextOf);
  }
  return hits;
}

std::span<const Hit> TakeThread(std::span<const Hit>* hits) { return TakeRun(hits, ThreadOf); }

std::span<const Hit> TakeText(std::span<const Hit>* hits) { return TakeRun(hits, TextOf); }

}  // namespace syncer::search
