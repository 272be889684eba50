// Finds the entries and threads whose words begin with a query's terms. What is returned points
// into the indexes and the terms, and is valid until one of them changes.

#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "syncer/core/search/entry_index.h"
#include "syncer/core/search/thread_index.h"

namespace syncer::search {

// The words of a query. Each distinct one is looked up once, however often it was typed.
class Terms {
 public:
  struct Term {
    std::string text;
    int count;
  };

  explicit Terms(const std::vector<std::string>& words);

  // In the order of their first appearance.
  const std::vector<Term>& distinct() const { return distinct_; }
  // The query as it was typed, as positions in distinct().
  const std::vector<int>& sequence() const { return sequence_; }

 private:
  std::vector<Term> distinct_;
  std::vector<int> sequence_;
};

// Whether a query may return the object of this kind and id.
using Filter = std::function<bool(Kinds kind, const std::string& id)>;

// One term that begins one word of one of a thread's texts. For a link, the text is the person's
// name.
struct Hit {
  const ThreadEntry* thread;
  const std::string* text;
  const std::string* word;
  double text_score;
  Level level;
  int word_count;
  float word_weight;
  int term;  // A position in Terms::distinct().
};

// The entries that have a word for every term.
std::vector<const Entry*> MatchEntries(const EntryIndex& entries, const Terms& terms,
                                       const Filter& filter);

// The hits of the threads that have one for every term, in any of their texts up to `max_level`.
// Those of one thread stand together, and among them those of one text.
std::vector<Hit> MatchThreads(const ThreadIndex& threads, const EntryIndex& entries,
                              const Terms& terms, int max_level, const Filter& filter);

// Each takes the leading hits that belong to one thread, or to one of its texts, off `hits`, which
// must not be empty.
std::span<const Hit> TakeThread(std::span<const Hit>* hits);
std::span<const Hit> TakeText(std::span<const Hit>* hits);

}  // namespace syncer::search
