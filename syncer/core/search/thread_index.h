#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "syncer/core/search/entry.h"
#include "syncer/core/search/word_index.h"

namespace syncer {
class Thread;
}

namespace syncer::search {

// How far a text is from the thread's own name. Numbered as autocomplete::Match::Type.
enum Level { TITLE = 1, AUTHOR = 2, EDITOR = 3, PHRASE = 4 };

struct ThreadEntry;

// A text that stands for a thread: its title, or one of its search phrases.
struct Value {
  const ThreadEntry* thread;
  Level level;
  std::string text;
  double score = 0;                 // 0 for none.
  std::vector<float> weights = {};  // By the position of the word.
  int word_count = 0;
  std::vector<std::string> words = {};  // The distinct ones.
  // Tells the order in which the index made its values.
  std::uint64_t serial = 0;
};

// A person whose name stands for a thread: its author, or one of its top editors.
struct Link {
  Level level;
  std::string person_id;
  double score = 0;  // 0 for none.

  bool operator==(const Link&) const = default;
};

struct ThreadEntry : Entry {
  // What lists the thread: its own object, and fragment collections.
  std::set<std::string> sources;
  // Of the version that is indexed; absent while only a source is known.
  std::optional<std::int64_t> updated_usec;
  // The signed-in user's last edit and last visit; 0 for never.
  std::int64_t last_modify_usec = 0;
  std::int64_t last_opened_usec = 0;
  // Both are empty while the thread is hidden. The values are sorted by level and text.
  std::vector<std::unique_ptr<Value>> values;
  std::vector<Link> links;
};

// The threads that search finds, by id, by word and by person. A thread matches as its newest
// version alone would. Entries are never erased, only hidden. Not thread-safe.
class ThreadIndex {
 public:
  // Values in the order they were made, so that a new value's words join the end of each list.
  struct MadeBefore {
    bool operator()(const Value* a, const Value* b) const { return a->serial < b->serial; }
  };
  // The datum is the sum of the weights that the value gives to the word.
  using Words = WordIndex<const Value*, float, MadeBefore>;
  // The score of each of a person's links.
  using Links = std::map<std::pair<const ThreadEntry*, Level>, double>;

  explicit ThreadIndex(std::string user_id) : user_id_(std::move(user_id)) {}

  // A thread is hidden as soon as its last source goes.
  void SetSource(const std::string& id, const std::string& label, bool listed);

  // Indexes a version of a thread. Returns false, and changes nothing, if a newer one is indexed.
  bool Put(const Thread& thread, Kinds kind);

  // Drops all of the thread's sources.
  void Remove(const std::string& id);

  // Each is null if there is none.
  const ThreadEntry* Find(const std::string& id) const;
  const Links* FindLinks(const std::string& person_id) const;

  const std::unordered_map<std::string, ThreadEntry>& threads() const { return threads_; }
  const Words& words() const { return words_; }

 private:
  ThreadEntry& FindOrAdd(const std::string& id);
  void Hide(ThreadEntry& entry);
  void SetValues(ThreadEntry& entry, std::vector<Value> values);
  void SetLinks(ThreadEntry& entry, std::vector<Link> links);
  void AddWords(Value& value);

  const std::string user_id_;
  std::unordered_map<std::string, ThreadEntry> threads_;
  Words words_;
  std::uint64_t next_value_serial_ = 0;
  std::unordered_map<std::string, Links> links_by_person_id_;
};

}  // namespace syncer::search
