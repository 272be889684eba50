// Text that the engine did not write itself, as the log shows it. Every message passes
// ShownInTheLog, so that nothing it quotes (a name from a folder, a file's text, a status, a URL)
// can make a line read other than it is; ForTheLog also keeps a quote short. Any thread.

#pragma once

#include <string>
#include <string_view>

namespace syncer {

// The text, with each byte of what follows shown as \xNN, so that neither binary bytes nor a line
// break reach the log, and nothing makes a line read other than it is:
// - a byte that is not part of a whole UTF-8 character;
// - the controls, U+0000 to U+001F and U+007F to U+009F;
// - every format character (Unicode's general category Cf: the controls of bidirectional text,
//   the zero-width characters, the soft hyphen, the tags, and the rest);
// - every character that Unicode would have shown as nothing where a font has no glyph for it
//   (Default_Ignorable_Code_Point: the combining grapheme joiner, the Hangul fillers, the Khmer
//   inherent vowels, the variation selectors, and the ranges kept for more such);
// - the line and paragraph separators, U+2028 and U+2029;
// each as Unicode 15.0 assigns them. The rest, letters, marks, symbols and emoji of any script,
// shows as it is. What it gives, it gives back unchanged.
std::string ShownInTheLog(std::string_view text);

// ShownInTheLog, a few hundred bytes at most, and "..." when there is more: for the text of a file
// or a folder's listing, which may be of any length. What it gives, it gives back unchanged too: a
// reason read from a repair mark and written to the next one stays as it was.
std::string ForTheLog(std::string_view text);

// ForTheLog, but each occurrence of `whole` (as it is, or as the log shows it) is shown whole and
// counts for nothing against the bound: for a status that repeats a path which the engine chose,
// the store's, in front of a name or a text that the disk gave, so that the bound falls on that
// text, however long the path. What it gives, it gives back unchanged.
std::string ForTheLog(std::string_view text, std::string_view whole);

}  // namespace syncer
