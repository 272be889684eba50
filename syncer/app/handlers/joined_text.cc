/*
 * The ReplaceWithJoined overloads differ only in the lists they take. Each flattens its lists with
 * Join and passes the string to ReplaceLiterally, which builds the result apart from the text and
 * stores it at the end.
 */
#include "syncer/app/handlers/joined_text.h"

#include <cstddef>

namespace syncer {
namespace {

// Each value brings its own trailing blank, so "a" and "b" give "a b ". A single empty value gives
// " ", which is not empty and so keeps the fallback out.
template <typename... Lists>
std::string Join(const Lists&... lists) {
  std::string joined;
  const auto append = [&joined](const auto& values) {
    for (const std::string& value : values) joined.append(value).append(" ");
  };
  (append(lists), ...);
  return joined;
}

// RE2's own replacement reads backslashes in the replacement, so the text is put in by hand.
void ReplaceLiterally(const RE2& pattern, std::string* text, std::string joined,
                      const char* fallback) {
  if (joined.empty() && fallback != nullptr) joined = fallback;
  // A view into the text itself, so the text must stay unchanged until the last piece has been
  // copied.
  const re2::StringPiece input(*text);
  std::string result;
  bool replaced = false;
  std::size_t copied = 0;
  std::size_t position = 0;
  re2::StringPiece match;
  // The bound includes the end of the input, where an empty match is still possible.
  while (position <= input.size() &&
         pattern.Match(input, position, input.size(), RE2::UNANCHORED, &match, 1)) {
    const std::size_t start = match.data() - input.data();
    result.append(input.data() + copied, start - copied).append(joined);
    replaced = true;
    // Only the matched characters are skipped. After an empty match the character that the scan
    // steps over is still uncopied, and goes out with the next piece or the tail.
    copied = start + match.size();
    // After an empty match the scan moves on by one character, so that it ends.
    position = match.empty() ? copied + 1 : copied;
  }
  if (!replaced) return;
  result.append(input.data() + copied, input.size() - copied);
  *text = std::move(result);
}

}  // namespace

void ReplaceWithJoined(const RE2& pattern, std::string* text,
                       const std::vector<std::string>& values, const char* fallback) {
  ReplaceLiterally(pattern, text, Join(values), fallback);
}

void ReplaceWithJoined(const RE2& pattern, std::string* text,
                       const google::protobuf::RepeatedPtrField<std::string>& values,
                       const char* fallback) {
  ReplaceLiterally(pattern, text, Join(values), fallback);
}

void ReplaceWithJoined(const RE2& pattern, std::string* text,
                       const google::protobuf::RepeatedPtrField<std::string>& first,
                       const google::protobuf::RepeatedPtrField<std::string>& second,
                       const char* fallback) {
  ReplaceLiterally(pattern, text, Join(first, second), fallback);
}

}  // namespace syncer
