// How search reads a text. Names and queries both pass through here, so that case, accents and the
// separators "/" and "-" do not matter. Thread-safe.

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace syncer {

// The text in lower case and without accents, with blanks for "/", "-" and no-break spaces. A text
// that is not UTF-8 is logged as an error, and comes out empty.
std::string NormalizeText(std::string_view text);

// The words of a normalized text, in order and with duplicates. They are separated by ASCII white
// space, and lose their leading punctuation; a word that is all punctuation is dropped.
std::vector<std::string> SplitIntoTokens(std::string_view normalized);

inline std::vector<std::string> AutocompleteTokenize(std::string_view text) {
  return SplitIntoTokens(NormalizeText(text));
}

}  // namespace syncer
