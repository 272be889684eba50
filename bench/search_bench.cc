// Search as you type against SQLite's full-text index, over the same titles and prefixes. FTS5
// orders by rank, so that both sides rank every match before they keep the best ones. Before
// timing, both must find the same titles for every query.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/target.h"
#include "proto/autocomplete.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/log.h"
#include "syncer/core/search/autocomplete.h"

namespace bench {
namespace {

// Times prefix queries on two in-memory indexes built from one seeded corpus. Shared builds the
// corpus and each index on first use and keeps them, so the runs for one, two and three letters
// query the same data. Search adds up the result counts of one pass over the typed words, then
// holds that sum against Agreement, which fetches the full matches from both indexes and compares
// their titles. Memory builds an index of its own and reads the heap before and after.
constexpr int TITLE_COUNT_ = 100'000;
constexpr int VOCABULARY_SIZE_ = 20'000;
constexpr int QUERY_COUNT_ = 100;
constexpr int RESULT_LIMIT_ = 20;

// These refer to benchmarks by the names registered at the end, and to a counter that Memory sets,
// so a rename has to be made in both places.
const RegisteredTargets TARGETS_ = {
    {"search_1", Target::AT_LEAST, 1.5, {"search_1/fts5"}, {"search_1/tuvo"}},
    {"search_2", Target::AT_LEAST, 1.5, {"search_2/fts5"}, {"search_2/tuvo"}},
    {"search_3", Target::AT_LEAST, 1.5, {"search_3/fts5"}, {"search_3/tuvo"}},
    {"search_memory", Target::AT_MOST, 2048, {"search_memory", "bytes_per_title"}},
};

// Words are drawn by Zipf's law, for the titles and for what is typed alike.
struct Corpus {
  Corpus() {
    std::mt19937 random(1);
    std::set<std::string> seen;
    std::vector<std::string> vocabulary;
    std::vector<double> frequencies;
    while (vocabulary.size() < VOCABULARY_SIZE_) {
      // Three to nine letters, so even the longest prefix, of three, is never cut short.
      std::string word(3 + random() % 7, ' ');
      for (char& letter : word) letter = 'a' + random() % 26;
      // A repeated word is drawn again; kept, it would hold two ranks and be drawn too often.
      if (!seen.insert(word).second) continue;
      vocabulary.push_back(word);
      // The size is read after the push, so the first word weighs 1, the second 1/2 and the fourth
      // 1/4.
      frequencies.push_back(1.0 / vocabulary.size());
    }

    std::discrete_distribution<int> draw(frequencies.begin(), frequencies.end());
    for (int i = 0; i < TITLE_COUNT_; ++i) {
      std::string& title = titles.emplace_back(vocabulary[draw(random)]);
      // One to four words follow the first, so a title has two to five, and may repeat one.
      for (int more = 1 + random() % 4; more > 0; --more) title += " " + vocabulary[draw(random)];
    }
    for (int i = 0; i < QUERY_COUNT_; ++i) typed_words.push_back(vocabulary[draw(random)]);
  }

  std::vector<std::string> titles;
  std::vector<std::string> typed_words;
};

// An index's constructor asks for the corpus, which is therefore complete before the index and
// destroyed after it.
template <typename T>
T& Shared() {
  static T sInstance;
  return sInstance;
}

std::string ThreadId(int i) { return "abcAA" + std::to_string(100'000 + i); }

// The title of a thread that the benchmark made.
const std::string& Title(const std::string& thread_id) {
  // Undoes ThreadId: "abcAA100042" loses its five letters, and 100042 - 100000 gives title 42.
  return Shared<Corpus>().titles.at(std::stoi(thread_id.substr(5)) - 100'000);
}

class TuvoIndex {
 public:
  TuvoIndex() {
    std::mt19937 random(2);
    for (int i = 0; i < TITLE_COUNT_; ++i) {
      syncer::Thread thread;
      thread.set_id(ThreadId(i));
      thread.set_author_id("xyzAE" + std::to_string(100'000 + random() % 500));
      thread.set_secret_path("secret" + std::to_string(100'000 + i));
      thread.set_updated_usec(1'700'000'000'000'000 + random());
      thread.set_affinity(random() % 100 / 10.0);
      thread.mutable_inbox_record()->set_effective_title(Shared<Corpus>().titles[i]);
      index_.UpdateThread(thread);
    }
  }

  // Returns the number of results.
  int Search(const std::string& prefix) {
    syncer::autocomplete::Results results;
    index_.AutocompleteQuery(prefix, &results, syncer::autocomplete::DOCUMENT, RESULT_LIMIT_);
    // The results come in groups; with no match there is no group, and entry 0 must not be read.
    return results.results().empty() ? 0 : results.results(0).entries_size();
  }

  // The ids of every match.
  std::vector<std::string> All(const std::string& prefix) {
    syncer::autocomplete::Results results;
    // The limit equals the number of threads, so it can't cut off a match.
    index_.AutocompleteQuery(prefix, &results, syncer::autocomplete::DOCUMENT, TITLE_COUNT_);
    std::vector<std::string> ids;
    if (results.results().empty()) return ids;
    for (const auto& entry : results.results(0).entries()) ids.push_back(entry.id());
    return ids;
  }

 private:
  syncer::Autocomplete index_{"user"};
};

class Fts5Index {
 public:
  Fts5Index() {
    CHECK(sqlite3_open(":memory:", &db_) == SQLITE_OK);
    // Prefix indexes for one, two and three characters cover the lengths queried here. The
    // transaction stays open across the inserts, which would otherwise each commit alone.
    Execute("CREATE VIRTUAL TABLE titles USING fts5(id UNINDEXED, title, prefix='1 2 3'); BEGIN");
    for (int i = 0; i < TITLE_COUNT_; ++i) {
      // Titles hold only lower-case letters and spaces, so they need no quoting inside the SQL.
      Execute("INSERT INTO titles VALUES ('" + ThreadId(i) + "', '" + Shared<Corpus>().titles[i] +
              "')");
    }
    // Merges the index's segments into one, so that queries don't pay for how it was filled.
    Execute("COMMIT; INSERT INTO titles(titles) VALUES ('optimize')");
    const char* query = "SELECT id FROM titles WHERE titles MATCH ? ORDER BY rank LIMIT ?";
    CHECK(sqlite3_prepare_v2(db_, query, -1, &query_, nullptr) == SQLITE_OK);
    // Bound once: sqlite3_reset keeps bindings, so Search only replaces the first parameter.
    sqlite3_bind_int(query_, 2, RESULT_LIMIT_);
    const char* all = "SELECT id FROM titles WHERE titles MATCH ?";
    CHECK(sqlite3_prepare_v2(db_, all, -1, &all_, nullptr) == SQLITE_OK);
  }

  ~Fts5Index() {
    // Statements go first, since sqlite3_close refuses a connection that still has some.
    sqlite3_finalize(query_);
    sqlite3_finalize(all_);
    sqlite3_close(db_);
  }

  int Search(const std::string& prefix) {
    // "ab" becomes the prefix query "ab*". SQLITE_TRANSIENT has SQLite copy the text, as the
    // temporary string dies with this line.
    sqlite3_bind_text(query_, 1, (prefix + "*").c_str(), -1, SQLITE_TRANSIENT);
    int count = 0;
    while (sqlite3_step(query_) == SQLITE_ROW) ++count;
    // Without the reset, the next call could not bind a new prefix.
    sqlite3_reset(query_);
    return count;
  }

  // The ids of every match.
  std::vector<std::string> All(const std::string& prefix) {
    sqlite3_bind_text(all_, 1, (prefix + "*").c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> ids;
    while (sqlite3_step(all_) == SQLITE_ROW) {
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(all_, 0)));
    }
    sqlite3_reset(all_);
    return ids;
  }

 private:
  void Execute(const std::string& sql) {
    CHECK(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* query_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
};

// The sorted titles of every match of a query.
template <typename Index>
std::vector<std::string> MatchedTitles(const std::string& prefix) {
  // Sorted because the indexes return matches in different orders; duplicates stay, so a title
  // matched twice must be matched twice by both.
  std::vector<std::string> titles;
  for (const std::string& id : Shared<Index>().All(prefix)) titles.push_back(Title(id));
  std::ranges::sort(titles);
  return titles;
}

// Whether both indexes match the same titles, as many times, for the queries of `letters`
// letters; if so, the number of results that both must give within the limit.
template <int letters>
std::optional<int> Agreement() {
  // Worked out once per prefix length, and shared by the benchmarks of both indexes.
  static const std::optional<int> results = []() -> std::optional<int> {
    int results = 0;
    for (const std::string& word : Shared<Corpus>().typed_words) {
      const std::string prefix = word.substr(0, letters);
      const std::vector<std::string> titles = MatchedTitles<TuvoIndex>(prefix);
      if (titles != MatchedTitles<Fts5Index>(prefix)) return std::nullopt;
      // 250 matches count as 20, and 7 as 7, which is what a limited search should return.
      results += std::min<int>(titles.size(), RESULT_LIMIT_);
    }
    return results;
  }();
  return results;
}

// An iteration is every query once. Both indexes must match the same titles, and give as many
// results within the limit.
template <typename Index, int letters>
void Search(benchmark::State& state) {
  // Taken before the loop, so that building the index is not timed.
  Index& index = Shared<Index>();
  int results = 0;
  for (auto _ : state) {
    // Starts again with each iteration, so the sum compared below is that of a single pass.
    results = 0;
    for (const std::string& word : Shared<Corpus>().typed_words) {
      results += index.Search(word.substr(0, letters));
    }
    state.counters["results"] = results;
  }
  // After the loop, as this may build the other index and fetches full matches.
  const std::optional<int> expected = Agreement<letters>();
  if (!expected) {
    state.SkipWithError("the two indexes matched different titles");
  } else if (results != *expected) {
    state.SkipWithError("the indexes gave different numbers of results");
  }
}

std::size_t HeapBytes() {
  const struct mallinfo2 heap = mallinfo2();
  // Large blocks that malloc maps directly are counted apart from the rest, so both figures are
  // needed.
  return heap.uordblks + heap.hblkhd;
}

void Memory(benchmark::State& state) {
  // Builds the corpus first; otherwise its strings would count as the index's memory.
  Shared<Corpus>();
  for (auto _ : state) {
    const double before = HeapBytes();
    const TuvoIndex index;
    state.counters["bytes_per_title"] = (HeapBytes() - before) / TITLE_COUNT_;
  }
}

BENCHMARK(Search<TuvoIndex, 1>)->Name("search_1/tuvo");
BENCHMARK(Search<Fts5Index, 1>)->Name("search_1/fts5");
BENCHMARK(Search<TuvoIndex, 2>)->Name("search_2/tuvo");
BENCHMARK(Search<Fts5Index, 2>)->Name("search_2/fts5");
BENCHMARK(Search<TuvoIndex, 3>)->Name("search_3/tuvo");
BENCHMARK(Search<Fts5Index, 3>)->Name("search_3/fts5");
BENCHMARK(Memory)->Name("search_memory")->Iterations(1);

}  // namespace
}  // namespace bench
