// The two character mappings of search. They are fixed at Unicode 8.0, so that a text is found in
// the same way whatever the system's Unicode library knows.

#pragma once

namespace syncer {

// The simple lower case of an upper-case letter. Title-case letters and the like stay as they are.
char32_t UnicodeToLower(char32_t c);

// The first character of a canonical decomposition: the letter without its accents. Hangul
// syllables and compatibility forms stay as they are.
char32_t UnicodeFoldAccents(char32_t c);

}  // namespace syncer
