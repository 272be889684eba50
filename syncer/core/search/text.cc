/*
 * Brings names and queries to one form and cuts them into words. A text of ASCII alone is mapped
 * byte by byte, any other is decoded and mapped by character; splitting then works on the result
 * and expects it to be normalized already.
 */
#include "syncer/core/search/text.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "js_gen/utf8.h"
#include "syncer/core/base/log.h"
#include "syncer/core/base/utf8.h"
#include "syncer/core/search/unicode.h"

namespace syncer {
namespace {

constexpr char32_t NO_BREAK_SPACE_ = 0xA0;
constexpr std::string_view WHITE_SPACE_ = " \t\n\v\f\r";

// Where char is signed, bytes from 0x80 up are negative and would pass the comparison without the
// cast.
bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

bool IsSeparator(char32_t c) { return c == '/' || c == '-' || c == NO_BREAK_SPACE_; }

char NormalizeAscii(char c) {
  if (IsSeparator(c)) return ' ';
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

std::string HexEscaped(std::string_view bytes) {
  std::string escaped;
  for (const unsigned char byte : bytes) {
    char digits[2];
    const char* end = std::to_chars(digits, digits + 2, byte, 16).ptr;
    escaped.append("\\x").append(digits, end - digits);
  }
  return escaped;
}

std::string NormalizeUtf8(std::string_view text) {
  std::string normalized;
  for (std::string_view rest = text; !rest.empty();) {
    const std::optional<char32_t> c = ConsumeUtf8(&rest);
    // One malformed sequence discards the whole text, including what was normalized before it.
    if (!c) {
      LOG(ERROR) << "Error converting UTF-8 to UTF-32: " << HexEscaped(text);
      return {};
    }
    js_gen::AppendUtf8(IsSeparator(*c) ? ' ' : UnicodeFoldAccents(UnicodeToLower(*c)), &normalized);
  }
  return normalized;
}

// The word must not be empty, as its first character is read; SplitIntoTokens skips empty ones.
// The result is a view into the same text.
std::string_view WithoutLeadingPunctuation(std::string_view word) {
  // Compiled once, on first use, and never destroyed.
  static const RE2* const sPunctuation = new RE2(R"(^[\p{P}[:punct:]]+)");
  if (word.front() >= 'a' && word.front() <= 'z') return word;  // Spares most words the match.
  re2::StringPiece rest(word.data(), word.size());
  RE2::Consume(&rest, *sPunctuation);
  return {rest.data(), rest.size()};
}

}  // namespace

std::string NormalizeText(std::string_view text) {
  if (!std::ranges::all_of(text, IsAscii)) return NormalizeUtf8(text);
  std::string normalized(text);
  for (char& c : normalized) c = NormalizeAscii(c);
  return normalized;
}

std::vector<std::string> SplitIntoTokens(std::string_view normalized) {
  std::vector<std::string> tokens;
  // Without a further blank, `end` becomes the size and the next start lies past it, which ends
  // the loop. In "a  b" the second blank gives an empty piece, which is skipped.
  for (std::size_t start = 0, end = 0; start < normalized.size(); start = end + 1) {
    end = std::min(normalized.find_first_of(WHITE_SPACE_, start), normalized.size());
    if (end == start) continue;
    const std::string_view token = WithoutLeadingPunctuation(normalized.substr(start, end - start));
    // "(c)" becomes "c)", and "..." leaves nothing.
    if (!token.empty()) tokens.emplace_back(token);
  }
  return tokens;
}

}  // namespace syncer
