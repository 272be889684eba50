#pragma once

#include <optional>
#include <string_view>

namespace syncer {

// Consumes the character that `text` begins with. Consumes nothing, and returns nothing, if the
// text is empty or the character is malformed, overlong, a surrogate or beyond U+10FFFF.
std::optional<char32_t> ConsumeUtf8(std::string_view* text);

}  // namespace syncer
