/*
 * Decodes one UTF-8 character, moving the caller's view only after every check has passed.
 */
#include "syncer/core/base/utf8.h"

#include <bit>

namespace syncer {

std::optional<char32_t> ConsumeUtf8(std::string_view* text) {
  if (text->empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text->front());
  // The ones that a lead byte begins with count the character's bytes; ASCII has none.
  const std::size_t ones = std::countl_one(lead);
  const std::size_t size = ones == 0 ? 1 : ones;
  if (ones == 1 || ones > 4 || text->size() < size) return std::nullopt;

  // Keeps the lead byte's payload: for 0xE2, `ones` is 3 and the mask 0x0F, which leaves 2.
  char32_t code = lead & (0x7F >> ones);
  for (const char byte : text->substr(1, size - 1)) {
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    code = code << 6 | (byte & 0x3F);
  }
  // Indexed by size: 0xC0 0x80 decodes to 0, below the 0x80 for two bytes, so it is refused as
  // overlong.
  constexpr char32_t SMALLEST_OF_SIZE_[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (code < SMALLEST_OF_SIZE_[size] || code > 0x10FFFF || surrogate) return std::nullopt;
  text->remove_prefix(size);
  return code;
}

}  // namespace syncer
