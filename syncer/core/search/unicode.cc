/*
 * Maps characters by binary search in two fixed tables. Both must stay sorted by `from`, and a
 * character that is not listed maps to itself.
 */
#include "syncer/core/search/unicode.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace syncer {
namespace {

struct Mapping {
  char32_t from;
  char32_t to;
};

#include "syncer/core/search/unicode_tables.inc"

// Adding or losing a table entry stops the build.
static_assert(std::size(LOWER_CASE_) == 1160 && std::size(ACCENT_FOLDING_) == 2060);

char32_t Map(std::span<const Mapping> table, char32_t c) {
  const auto found = std::ranges::lower_bound(table, c, {}, &Mapping::from);
  return found != table.end() && found->from == c ? found->to : c;
}

}  // namespace

char32_t UnicodeToLower(char32_t c) { return Map(LOWER_CASE_, c); }

char32_t UnicodeFoldAccents(char32_t c) { return Map(ACCENT_FOLDING_, c); }

}  // namespace syncer
