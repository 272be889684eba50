#include "syncer/core/base/log_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "syncer/core/base/utf8.h"

namespace syncer {
namespace {

// The most of a quote that ForTheLog shows.
constexpr std::size_t LONGEST_QUOTE_ = 400;

// What ForTheLog shows as bytes though it is whole UTF-8: ranges of code points, in order, as
// Unicode 15.0 assigns them. Each format character (general category Cf), each character that a
// renderer shows as nothing where it has no glyph for it (Default_Ignorable_Code_Point, with the
// ranges kept for more such), and the line and paragraph separators.
constexpr std::pair<char32_t, char32_t> MISLEADING_[] = {
    {0x00ad, 0x00ad},  // Soft hyphen.
    {0x034f, 0x034f},  // Combining grapheme joiner.
    {0x0600, 0x0605},  // Arabic number signs.
    {0x061c, 0x061c},  // Arabic letter mark.
    {0x06dd, 0x06dd},  // Arabic end of ayah.
    {0x070f, 0x070f},  // Syriac abbreviation mark.
    {0x0890, 0x0891},  // Arabic pound and piastre marks above.
    {0x08e2, 0x08e2},  // Arabic disputed end of ayah.
    {0x115f, 0x1160},  // Hangul choseong and jungseong fillers.
    {0x17b4, 0x17b5},  // Khmer inherent vowels.
    {0x180b, 0x180f},  // Mongolian free variation selectors and vowel separator.
    {0x200b,
     0x200f},  // Zero-width space, non-joiner and joiner; left-to-right, right-to-left marks.
    {0x2028, 0x202e},  // Line and paragraph separators; bidirectional embeddings and overrides.
    {0x2060, 0x206f},  // Word joiner, invisible operators, isolates, deprecated format characters.
    {0x3164, 0x3164},  // Hangul filler.
    {0xfe00, 0xfe0f},  // Variation selectors.
    {0xfeff, 0xfeff},  // Zero-width no-break space, or byte order mark.
    {0xffa0, 0xffa0},  // Halfwidth Hangul filler.
    {0xfff0, 0xfffb},  // Kept for such; interlinear annotation marks.
    {0x110bd, 0x110bd},  // Kaithi number sign.
    {0x110cd, 0x110cd},  // Kaithi number sign above.
    {0x13430, 0x1343f},  // Egyptian hieroglyph format controls.
    {0x1bca0, 0x1bca3},  // Shorthand format controls.
    {0x1d173, 0x1d17a},  // Musical beams, ties, slurs and phrases.
    {0xe0000, 0xe0fff},  // Tags, variation selectors supplement, and kept for such.
};

// Whether a character would make a line read other than it is, without showing itself.
bool Misleads(char32_t c) {
  const auto* const after =
      std::upper_bound(std::begin(MISLEADING_), std::end(MISLEADING_), c,
                       [](char32_t value, const std::pair<char32_t, char32_t>& range) {
                         return value < range.first;
                       });
  return after != std::begin(MISLEADING_) && c <= std::prev(after)->second;
}

// Whether every byte is a printable ASCII character, as most messages are: shown as they are.
bool PlainAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// The text as the log shows it, `longest` bytes at most, with "..." where that cut it short,
// which `cut_short` then says.
std::string Shown(std::string_view text, std::size_t longest, bool* cut_short = nullptr) {
  constexpr char HEX[] = "0123456789abcdef";
  constexpr std::string_view MORE = "...";
  std::string shown;
  // Where the text is cut when it does not fit: after the last whole character that leaves room.
  std::size_t cut = 0;
  while (!text.empty() && shown.size() <= longest) {
    std::string_view next = text;
    const std::optional<char32_t> character = ConsumeUtf8(&next);
    if (character && *character >= 0x20 && !(*character >= 0x7f && *character < 0xa0) &&
        !Misleads(*character)) {
      shown.append(text.data(), next.data());
      text = next;
    } else {
      const auto byte = static_cast<std::uint8_t>(text.front());
      shown += {'\\', 'x', HEX[byte >> 4], HEX[byte & 0xf]};
      text.remove_prefix(1);
    }
    if (shown.size() + MORE.size() <= longest) cut = shown.size();
  }
  if (text.empty() && shown.size() <= longest) return shown;
  shown.resize(cut);
  shown += MORE;
  if (cut_short) *cut_short = true;
  return shown;
}

}  // namespace

std::string ShownInTheLog(std::string_view text) {
  return PlainAscii(text) ? std::string(text) : Shown(text, std::string::npos);
}

std::string ForTheLog(std::string_view text) { return Shown(text, LONGEST_QUOTE_); }

std::string ForTheLog(std::string_view text, std::string_view whole) {
  if (whole.empty()) return ForTheLog(text);
  const std::string shown_whole = ShownInTheLog(whole);
  std::string shown;
  std::size_t left = LONGEST_QUOTE_;
  while (true) {
    // The first occurrence of either form; what comes before it takes what is left of the bound.
    std::size_t at = text.find(whole), length = whole.size();
    if (const std::size_t other = text.find(shown_whole); other < at) {
      at = other;
      length = shown_whole.size();
    }
    bool cut_short = false;
    const std::string part = Shown(text.substr(0, at), left, &cut_short);
    shown += part;
    if (cut_short || at == std::string_view::npos) return shown;
    left -= part.size();
    shown += shown_whole;
    text.remove_prefix(at + length);
  }
}

}  // namespace syncer
