/*
 * Keeps the searchable texts and people of each thread in step with its newest version. Put takes
 * in a version and compares its values and links with those held, so that only the differences
 * reach the word index and the map of persons. SetSource and Remove decide whether a thread is
 * listed at all; without a source its data is kept, but nothing of it is indexed. Gaining a source
 * does not index a thread by itself: that takes a Put afterwards. Values and links point to their
 * entry, which works because entries are never erased.
 */
#include "syncer/core/search/thread_index.h"

#include <algorithm>
#include <tuple>

#include "proto/autocomplete.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/search/text.h"

namespace syncer::search {
namespace {

// Scales a time down so far that it only decides between threads of like affinity.
constexpr double USEC_PER_AFFINITY_ = 1e16;

// Compares by level and then by text, through references, so sorting copies no strings.
auto Identity(const Value& value) { return std::tie(value.level, value.text); }

bool IsDocument(const ThreadEntry& entry) { return entry.kind & autocomplete::DOCUMENT; }

// Sorted by identity. Of two phrases with one text, the first counts.
std::vector<Value> ValuesOf(const Thread& thread, const ThreadEntry& entry) {
  std::vector<Value> values = {{.thread = &entry, .level = TITLE, .text = entry.name}};
  if (!IsDocument(entry)) return values;
  for (const auto& phrase : thread.search_data().phrases()) {
    values.push_back({.thread = &entry,
                      .level = PHRASE,
                      .text = phrase.phrase(),
                      .score = phrase.score(),
                      .weights = {phrase.weights().begin(), phrase.weights().end()}});
  }
  // The stable sort keeps phrases of one text in their given order, so the first survives the
  // erasure. Phrases "b" 0.9, "a" 0.5 and "b" 0.2 leave the title, "a" and "b" 0.9.
  std::ranges::stable_sort(values, {}, Identity);
  values.erase(
      std::unique(values.begin(), values.end(),
                  [](const Value& a, const Value& b) { return Identity(a) == Identity(b); }),
      values.end());
  return values;
}

// The editors' scores fall in even steps from 1. The user comes first, having edited at all.
std::vector<Link> LinksOf(const Thread& document, const std::string& user_id) {
  const Thread::ThreadSearch& search = document.search_data();
  std::vector<std::string> editors;
  // The user may also be among the top editors and is then listed twice; SetLinks settles that.
  if (search.self_interaction().last_modify_usec() > 0) editors.push_back(user_id);
  for (const auto& editor : search.top_document_editors()) editors.push_back(editor.user_id());

  std::vector<Link> links = {{AUTHOR, document.author_id()}};
  for (std::size_t i = 0; i < editors.size(); ++i) {
    // Three editors get 1, 2/3 and 1/3.
    links.push_back(
        {EDITOR, std::move(editors[i]), static_cast<float>(editors.size() - i) / editors.size()});
  }
  return links;
}

}  // namespace

void ThreadIndex::SetSource(const std::string& id, const std::string& label, bool listed) {
  // Even taking a source from an unknown id makes an entry, but Find does not return it until a
  // version is put.
  ThreadEntry& entry = FindOrAdd(id);
  if (listed) {
    entry.sources.insert(label);
  } else {
    entry.sources.erase(label);
  }
  if (entry.sources.empty()) Hide(entry);
}

bool ThreadIndex::Put(const Thread& thread, Kinds kind) {
  ThreadEntry& entry = FindOrAdd(thread.id());
  // An absent version is less than any number, so the first one passes. An equal one passes too,
  // so a thread can be put again once it has a source.
  if (entry.updated_usec > thread.updated_usec()) return false;

  entry.updated_usec = thread.updated_usec();
  entry.kind = kind;
  entry.detail = kind & autocomplete::FRAGMENT ? thread.secret_path() : "";
  // A time of 1.7e15 adds 0.17, and a week's difference only about 0.00006.
  entry.affinity = thread.affinity() + thread.updated_usec() / USEC_PER_AFFINITY_;
  if (const std::string& title = thread.inbox_record().effective_title(); entry.name != title) {
    entry.name = title;
    entry.normalized_name = NormalizeText(title);
  }
  if (thread.search_data().has_self_interaction()) {
    entry.last_modify_usec = thread.search_data().self_interaction().last_modify_usec();
    entry.last_opened_usec = thread.search_data().self_interaction().last_opened_usec();
  }

  if (entry.sources.empty()) return true;  // It was hidden when its last source went.
  entry.hidden = false;
  // The name, its normalized form and the kind must be set by now: ValuesOf, AddWords and
  // IsDocument read them from the entry.
  SetValues(entry, ValuesOf(thread, entry));
  SetLinks(entry, IsDocument(entry) ? LinksOf(thread, user_id_) : std::vector<Link>());
  return true;
}

void ThreadIndex::Remove(const std::string& id) {
  const auto found = threads_.find(id);
  if (found == threads_.end()) return;
  // The entry keeps its version, so an older one is still refused afterwards.
  found->second.sources.clear();
  Hide(found->second);
}

const ThreadEntry* ThreadIndex::Find(const std::string& id) const {
  const auto found = threads_.find(id);
  // This tests whether there is a version, not whether it is 0. Hidden threads are found as well.
  return found != threads_.end() && found->second.updated_usec ? &found->second : nullptr;
}

const ThreadIndex::Links* ThreadIndex::FindLinks(const std::string& person_id) const {
  const auto found = links_by_person_id_.find(person_id);
  return found == links_by_person_id_.end() ? nullptr : &found->second;
}

ThreadEntry& ThreadIndex::FindOrAdd(const std::string& id) {
  const auto [position, added] = threads_.try_emplace(id);
  if (added) position->second.id = id;
  return position->second;
}

void ThreadIndex::Hide(ThreadEntry& entry) {
  entry.hidden = true;
  SetValues(entry, {});
  SetLinks(entry, {});
}

// A thread is written again with each of its messages, so a value that is unchanged but for its
// score keeps its words. Both lists are sorted, and are walked side by side.
void ThreadIndex::SetValues(ThreadEntry& entry, std::vector<Value> values) {
  // The old values stay alive here until the end, since taking their words out of the index still
  // reads their serials.
  std::vector<std::unique_ptr<Value>> old_values = std::exchange(entry.values, {});
  auto old = old_values.begin();
  for (Value& value : values) {
    while (old != old_values.end() && Identity(**old) < Identity(value)) ++old;
    if (old != old_values.end() && Identity(**old) == Identity(value) &&
        (*old)->weights == value.weights) {
      (*old)->score = value.score;
      // The move leaves a null in the old list, which marks the value as kept for the loop below.
      entry.values.push_back(std::move(*old++));
    } else {
      Value& made = *entry.values.emplace_back(std::make_unique<Value>(std::move(value)));
      // The serial must be set before AddWords, because the index sorts its owners by it.
      made.serial = next_value_serial_++;
      AddWords(made);
    }
  }
  for (const std::unique_ptr<Value>& dropped : old_values) {
    if (!dropped) continue;
    for (const std::string& word : dropped->words) words_.Remove(word, dropped.get());
  }
}

void ThreadIndex::SetLinks(ThreadEntry& entry, std::vector<Link> links) {
  if (entry.links == links) return;
  for (const Link& link : entry.links) {
    // If a person is listed twice at one level, the second pass makes an empty map here and erases
    // it again.
    Links& of_person = links_by_person_id_[link.person_id];
    of_person.erase({&entry, link.level});
    if (of_person.empty()) links_by_person_id_.erase(link.person_id);
  }
  // An editor who is listed twice keeps the first, higher score.
  for (const Link& link : links) {
    links_by_person_id_[link.person_id].try_emplace({&entry, link.level}, link.score);
  }
  // The old list is replaced last, as it tells which links to take out.
  entry.links = std::move(links);
}

void ThreadIndex::AddWords(Value& value) {
  // A title has been normalized by Put already; a phrase has not.
  std::vector<std::string> words = value.level == TITLE
                                       ? SplitIntoTokens(value.thread->normalized_name)
                                       : AutocompleteTokenize(value.text);
  value.word_count = static_cast<int>(words.size());
  value.words.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    // A repeated word returns its existing sum, so "to be to" with weights 1, 2 and 4 gives 5 for
    // "to" and 2 for "be". The count above includes repeats, while `words` gets each word once.
    // Words beyond the end of the weights add nothing.
    const auto [weight, added] = words_.Add(words[i], &value, 0);
    if (i < value.weights.size()) weight += value.weights[i];
    if (added) value.words.push_back(std::move(words[i]));
  }
}

}  // namespace syncer::search
