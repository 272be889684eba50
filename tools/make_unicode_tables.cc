// Prints syncer/core/search/unicode_tables.inc. The tables are fixed, so the build neither runs
// this nor needs ICU. With Debian's libicu-dev:
//
//   g++ -std=c++20 tools/make_unicode_tables.cc -licuuc -o /tmp/make_unicode_tables
//   /tmp/make_unicode_tables > syncer/core/search/unicode_tables.inc

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>

namespace {

// Walks all code points in ascending order, once per table, and prints a row where the table's
// mapping changes the character. A code point without a row therefore stands for itself, or lies
// outside the accepted Unicode versions.
constexpr int PAIRS_PER_LINE_ = 5;

bool IsInUnicode8(UChar32 c) {
  UVersionInfo age;
  u_charAge(c, age);
  // ICU gives an unassigned code point age 0, so the lower bound drops those.
  return age[0] > 0 && age[0] <= 8;
}

bool IsHangulSyllable(UChar32 c) { return c >= 0xAC00 && c <= 0xD7A3; }

template <typename Map>
void PrintTable(const char* name, Map map) {
  std::printf("\nconstexpr Mapping %s[] = {", name);
  int count = 0;
  for (UChar32 c = 0; c <= UCHAR_MAX_VALUE; ++c) {
    if (!IsInUnicode8(c) || map(c) == c) continue;
    std::printf("%s{0x%04X, 0x%04X},", count++ % PAIRS_PER_LINE_ == 0 ? "\n  " : " ", c, map(c));
  }
  std::printf("\n};\n");
}

}  // namespace

int main() {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(error);
  if (U_FAILURE(error)) return 1;

  std::printf("// Written by tools/make_unicode_tables.cc. Each table is sorted by code point.\n");
  PrintTable("LOWER_CASE_",
             [](UChar32 c) { return u_charType(c) == U_UPPERCASE_LETTER ? u_tolower(c) : c; });
  PrintTable("ACCENT_FOLDING_", [&](UChar32 c) {
    icu::UnicodeString parts;
    // Keeps the first code point of the full decomposition: U+00E9 splits into U+0065 U+0301 and
    // maps to U+0065. Hangul is left out because U+AC00 would shrink to its leading consonant,
    // U+1100.
    return !IsHangulSyllable(c) && nfd->getDecomposition(c, parts) ? parts.char32At(0) : c;
  });
}
