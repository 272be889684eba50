#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "syncer/core/search/entry.h"
#include "syncer/core/search/word_index.h"

namespace syncer::search {

// A person, folder, workgroup or element.
struct NamedEntry : Entry {
  // Of the name, when it was last visible.
  int word_count = 0;
  // All that it is found by: its name's words, and any that were added to them.
  std::vector<std::string> words;
};

// Everything that search finds, other than threads, by id and by word. Entries are never erased,
// only hidden, so pointers to them stay valid. Not thread-safe.
class EntryIndex {
 public:
  // A word's link to an entry. It keeps the kind that it was made with.
  struct Token {
    Kinds kind;
    const NamedEntry* entry;
  };
  using Words = WordIndex<std::string_view, Token>;  // The owners are ids.

  // Adds or refreshes an entry; one without a name is hidden. A change of its name or of its
  // visibility drops all its words, the added ones too, and indexes the name anew.
  NamedEntry& Put(Kinds kind, const std::string& id, const std::string& name, bool hidden,
                  const std::string& detail, double affinity);

  void AddWords(NamedEntry& entry, Kinds kind, const std::vector<std::string>& words);
  void RemoveWords(NamedEntry& entry);

  // Null if there is none.
  NamedEntry* Find(const std::string& id);

  const std::unordered_map<std::string, NamedEntry>& entries() const { return entries_; }
  const Words& words() const { return words_; }

 private:
  std::unordered_map<std::string, NamedEntry> entries_;
  Words words_;
};

}  // namespace syncer::search
