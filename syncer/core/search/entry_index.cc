/*
 * Keeps each entry and its links in the word index in step. Put stores the fields and, if the name
 * or visibility changed, relinks the entry through RemoveWords and AddWords. The entry's own word
 * list records which links exist, so that they can be taken back later.
 */
#include "syncer/core/search/entry_index.h"

#include "syncer/core/search/text.h"

namespace syncer::search {

NamedEntry& EntryIndex::Put(Kinds kind, const std::string& id, const std::string& name, bool hidden,
                            const std::string& detail, double affinity) {
  const auto [position, added] = entries_.try_emplace(id);
  NamedEntry& entry = position->second;
  if (added) entry.id = id;
  entry.kind = kind;
  entry.detail = detail;
  entry.affinity = affinity;

  hidden = hidden || name.empty();
  // An unchanged entry keeps its words, including those added from elsewhere; kind, detail and
  // affinity are already updated. A new entry starts hidden and nameless, so a nameless one also
  // stops here.
  if (entry.hidden == hidden && entry.name == name) return entry;
  entry.hidden = hidden;
  entry.name = name;
  entry.normalized_name = NormalizeText(name);
  RemoveWords(entry);
  if (!hidden) {
    const std::vector<std::string> words = SplitIntoTokens(entry.normalized_name);
    entry.word_count = static_cast<int>(words.size());
    AddWords(entry, kind, words);
  }
  return entry;
}

void EntryIndex::AddWords(NamedEntry& entry, Kinds kind, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    // The link's owner is a view of entry.id, so that string must not change while links exist.
    if (words_.Add(word, entry.id, {kind, &entry}).second) entry.words.push_back(word);
  }
}

void EntryIndex::RemoveWords(NamedEntry& entry) {
  for (const std::string& word : entry.words) words_.Remove(word, entry.id);
  entry.words.clear();
}

NamedEntry* EntryIndex::Find(const std::string& id) {
  const auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace syncer::search
