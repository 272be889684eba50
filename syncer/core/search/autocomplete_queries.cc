// What the search index answers.

#include <algorithm>
#include <iterator>

#include "proto/autocomplete.pb.h"
#include "proto/threads-common.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/search/matching.h"
#include "syncer/core/search/ranking.h"
#include "syncer/core/search/text.h"

namespace syncer {
namespace {

// The result is an upper limit, not a set: given levels {0, 3}, texts at levels 1 and 2 are
// searched as well. Without levels, the search goes up to PHRASE if the thread query asks about
// child contents, and otherwise up to TITLE.
int MaxLevel(const proto::threads::ThreadQuery* thread_query, std::span<const int> levels) {
  if (!levels.empty()) return std::ranges::max(levels);
  const bool by_contents = thread_query && thread_query->has_child_contents_size() > 0;
  return by_contents ? search::PHRASE : search::TITLE;
}

bool IsListed(const search::Entry& entry, search::Kinds mask) {
  return !entry.hidden && (entry.kind & mask);
}

}  // namespace

// Gathers candidates in `ranking`, which then sorts them and appends one result to `results`, or
// nothing if there are no candidates. A limit of zero or less keeps them all.
void Autocomplete::AutocompleteQuery(std::string_view text, autocomplete::Results* results,
                                     Kinds mask, int limit,
                                     const proto::threads::ThreadQuery* thread_query,
                                     std::span<const int> levels) {
  const std::string normalized = NormalizeText(text);
  const search::Terms terms(SplitIntoTokens(normalized));
  search::Ranking ranking(terms, {normalized, user_id_, timestamp()});
  const search::Filter filter = [&](Kinds kind, const std::string& id) {
    return Filter(kind, id, mask);
  };

  // Held until AppendTo has finished, because the candidates and hits are pointers into the
  // indexes. `filter` reads shared state too, but it is first called below this line.
  const Lock lock(&lock_);
  // Tests the text itself, not its terms: a text that is not empty but yields no terms goes on to
  // the matching, which then finds nothing.
  if (text.empty()) {
    for (const auto& [id, entry] : entries_.entries()) {
      if (IsListed(entry, mask)) ranking.AddEntry(entry);
    }
    for (const auto& [id, thread] : threads_.threads()) {
      if (IsListed(thread, mask)) ranking.AddThread(thread);
    }
    return ranking.AppendTo(results, limit);
  }

  for (const search::Entry* entry : MatchEntries(entries_, terms, filter)) ranking.AddEntry(*entry);
  const std::vector<search::Hit> hits =
      MatchThreads(threads_, entries_, terms, MaxLevel(thread_query, levels), filter);
  ranking.AddThreads(hits);
  ranking.AppendTo(results, limit);
}

// Runs the whole query without a limit and counts what it appended. A query without candidates
// adds no result at all, so results(0) must not be read before the check.
int Autocomplete::CountMatches(std::string_view text, Kinds mask) {
  autocomplete::Results results;
  AutocompleteQuery(text, &results, mask, /*limit=*/-1);
  return results.results().empty() ? 0 : results.results(0).entries_size();
}

// Keeps, in their order, the terms that are found as words of at least one entry that the mask
// admits. Words of threads are not consulted.
std::vector<std::string> Autocomplete::FindMatches(std::string_view text, Kinds mask) {
  std::vector<std::string> terms = AutocompleteTokenize(text);
  const Lock lock(&lock_);
  std::erase_if(terms, [&](const std::string& term) {
    const auto* owners = entries_.words().Find(term);
    return !owners || std::ranges::none_of(*owners, [&](const auto& owner) {
      return Filter(owner.second.kind, owner.second.entry->id, mask);
    });
  });
  return terms;
}

// Takes no lock although it reads threads_with_tables_, so the caller must hold lock_.
bool Autocomplete::Filter(Kinds kind, const std::string& id, Kinds mask) const {
  if (!(kind & mask)) return false;
  // A fragment's thread also carries the bit of its class, so DOCUMENT in the mask lets it past
  // the first test. It needs FRAGMENT in the mask as well.
  if ((kind & autocomplete::FRAGMENT) && !(mask & autocomplete::FRAGMENT)) return false;
  if (!(mask & autocomplete::SELF) && id == user_id_) return false;
  // Entries are tested here too, and an id that is not recorded as a thread with tables fails
  // whatever its kind.
  if ((mask & autocomplete::WITH_TABLE) && !threads_with_tables_.contains(id)) return false;
  return !(mask & autocomplete::WORKGROUP_RECORD) || kind == autocomplete::WORKGROUP;
}

// Returns a copy, made under the lock, so the caller can go on using it while updates change the
// map.
template <typename Map>
std::optional<typename Map::mapped_type> Autocomplete::Lookup(const Map& map,
                                                              const std::string& key) {
  const Lock lock(&lock_);
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

// A thread's own path, its link path and its edit link path share one map, so the answer does not
// tell which of them was given.
std::optional<std::string> Autocomplete::GetIdForSecretPath(const std::string& secret_path) {
  return Lookup(secret_paths_, secret_path);
}

std::optional<std::string> Autocomplete::GetIdForUrlSlug(const std::string& slug) {
  return Lookup(thread_url_slugs_, slug);
}

std::optional<std::string> Autocomplete::GetIdForFolderUrlSlug(const std::string& slug) {
  return Lookup(folder_url_slugs_, slug);
}

std::optional<std::string> Autocomplete::GetContactIdForUserId(const std::string& user_id) {
  return Lookup(contact_ids_by_user_id_, user_id);
}

std::optional<std::string> Autocomplete::GetContactIdForThreadId(const std::string& thread_id) {
  return Lookup(contact_ids_by_thread_id_, thread_id);
}

std::optional<std::string> Autocomplete::GetCompanyMemberIdForUserId(const std::string& user_id) {
  return Lookup(company_member_ids_by_user_id_, user_id);
}

// Absent if no folder was ever recorded for this root, but an empty set if those recorded have all
// been hidden since.
std::optional<std::set<std::string>> Autocomplete::GetFolderIdsForRoot(const std::string& root_id) {
  return Lookup(folder_ids_by_root_, root_id);
}

// Hidden entries answer too, among them the placeholder that UpdateContact makes for a user not
// yet indexed.
std::optional<double> Autocomplete::GetAffinity(const std::string& id) {
  const Lock lock(&lock_);
  if (const search::Entry* entry = entries_.Find(id)) return entry->affinity;
  if (const search::Entry* thread = threads_.Find(id)) return thread->affinity;
  return std::nullopt;
}

// A thread answers with its name and never its detail, which can hold a secret path. A nameless
// placeholder gives an empty string, not an absent value.
std::optional<std::string> Autocomplete::GetShortName(const std::string& id) {
  const Lock lock(&lock_);
  if (const search::Entry* entry = entries_.Find(id)) {
    return entry->detail.empty() ? entry->name : entry->detail;
  }
  if (const search::Entry* thread = threads_.Find(id)) return thread->name;
  return std::nullopt;
}

// Keeps the order and any duplicates of `thread_ids`.
std::vector<std::string> Autocomplete::GetThreadIdsWithTables(
    const std::vector<std::string>& thread_ids) {
  const Lock lock(&lock_);
  std::vector<std::string> with_tables;
  std::ranges::copy_if(thread_ids, std::back_inserter(with_tables),
                       [&](const std::string& id) { return threads_with_tables_.contains(id); });
  return with_tables;
}

}  // namespace syncer
