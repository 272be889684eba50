#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace syncer::search {

// Which owners have which words, with a datum for each such pair. Not thread-safe.
//
// A word's owners are kept sorted by `Less`. An owner that sorts after all those already there
// joins the end without moving them, so owners that come in their order cost the same however
// long the lists grow.
template <typename Owner, typename Datum, typename Less = std::ranges::less>
class WordIndex {
 public:
  // Sorted by owner. A query walks far more owners than an update moves, so they lie side by side.
  using Owners = std::vector<std::pair<Owner, Datum>>;

  // Returns the pair's datum, valid until the next change, and whether the pair is new. An old pair
  // keeps its datum.
  std::pair<Datum&, bool> Add(const std::string& word, const Owner& owner, const Datum& datum) {
    Owners& owners = words_[word];
    if (owners.empty() || Less()(owners.back().first, owner)) {
      return {owners.emplace_back(owner, datum).second, true};
    }
    const auto at = PlaceOf(owners, owner);
    if (at != owners.end() && at->first == owner) return {at->second, false};
    return {owners.emplace(at, owner, datum)->second, true};
  }

  void Remove(std::string_view word, const Owner& owner) {
    const auto found = words_.find(word);
    if (found == words_.end()) return;
    Owners& owners = found->second;
    const auto at = PlaceOf(owners, owner);
    if (at != owners.end() && at->first == owner) owners.erase(at);
    if (owners.empty()) words_.erase(found);
  }

  // Null if nobody has the word.
  const Owners* Find(std::string_view word) const {
    const auto found = words_.find(word);
    return found == words_.end() ? nullptr : &found->second;
  }

  // Calls visit(word, owner, datum), in the order of the words and then of the owners.
  template <typename Visit>
  void ForEachWithPrefix(std::string_view prefix, Visit visit) const {
    for (auto at = words_.lower_bound(prefix); at != words_.end() && at->first.starts_with(prefix);
         ++at) {
      for (const auto& [owner, datum] : at->second) visit(at->first, owner, datum);
    }
  }

 private:
  static auto PlaceOf(Owners& owners, const Owner& owner) {
    return std::ranges::lower_bound(owners, owner, Less(), &Owners::value_type::first);
  }

  std::map<std::string, Owners, std::less<>> words_;
};

}  // namespace syncer::search
