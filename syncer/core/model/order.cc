#include "syncer/core/model/order.h"

#include "syncer/core/base/log.h"

namespace syncer {
namespace {

// What the last resort needs of its neighbours. It holds for every pair of letter keys that do not
// end in "A"; keys from the service can break it, which must not stop the process.
bool LastResortApplies(const std::string& before, const std::string& after) {
  if (!before.empty() && after.compare(0, before.size(), before) != 0) {
    LOG(ERROR) << "CHECK failed: !after.compare(0, before.size(), before)";
    return false;
  }
  if (after.back() != 'B') {
    LOG(ERROR) << "CHECK failed: after[after.size() - 1] == 'B'";
    return false;
  }
  return true;
}

}  // namespace

bool Order::IsBetween(const std::string& candidate, const std::string& before,
                      const std::string& after) {
  if (candidate.empty()) return false;
  if (!before.empty() && (candidate <= before || candidate == before + "A")) return false;
  return after.empty() || candidate < after;
}

std::string Order::Increment(const std::string& key) {
  std::string result = key;
  for (auto c = result.rbegin(); c != result.rend(); ++c) {
    if (*c != 'z') {
      *c = *c == 'Z' ? 'a' : static_cast<char>(*c + 1);
      return result;
    }
    *c = 'B';
  }
  return "";
}

std::string Order::Decrement(const std::string& key) {
  std::string result = key;
  for (auto c = result.rbegin(); c != result.rend(); ++c) {
    // "B" borrows like "A", since lowering it would leave a key that ends in "A".
    if (*c != 'A' && *c != 'B') {
      *c = *c == 'a' ? 'Z' : static_cast<char>(*c - 1);
      return result;
    }
    *c = 'z';
  }
  return "";
}

std::string Order::Generate(const std::string& before, const std::string& after) {
  if (before.empty() && after.empty()) return DEFAULT_KEY_;
  if (!before.empty() && !after.empty() && !(before < after)) return DEFAULT_KEY_;

  // The neighbour steps keep the length, so they are tried first.
  if (!before.empty()) {
    std::string next = Increment(before);
    if (IsBetween(next, before, after)) return next;
  }
  if (!after.empty()) {
    std::string previous = Decrement(after);
    if (IsBetween(previous, before, after)) return previous;
  }
  if (!before.empty()) {
    std::string longer = before + "aaaa";
    if (IsBetween(longer, before, after)) return longer;
  }
  if (after.empty()) return DEFAULT_KEY_;

  // Only `after` = `before` followed by "A"s and "B"s, the last a "B", gets here: the one room left
  // is just below it, with its last "B" lowered to "A".
  if (!LastResortApplies(before, after)) return DEFAULT_KEY_;
  std::string lowered = after.substr(0, after.size() - 1) + "A" + "aaaaaa";
  return IsBetween(lowered, before, after) ? lowered : DEFAULT_KEY_;
}

std::string ReverseOrderKey(const std::string& key) {
  std::string reversed;
  reversed.reserve(key.size() + 1);
  for (const char c : key) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // 187 - c maps "A" to "z" and "z" to "A", mirroring the alphabet.
    reversed += letter ? static_cast<char>(187 - c) : 'a';
  }
  reversed += '~';
  return reversed;
}

}  // namespace syncer
