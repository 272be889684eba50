#pragma once

#include <string>

namespace js_gen {

// Appends a code point of up to 21 bits. A surrogate is encoded like any other.
inline void AppendUtf8(char32_t code, std::string* text) {
  constexpr unsigned char LEAD_MARKS_[] = {0x00, 0xC0, 0xE0, 0xF0};
  int trailing = code < 0x80 ? 0 : code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
  text->push_back(static_cast<char>(LEAD_MARKS_[trailing] | (code >> (6 * trailing))));
  while (trailing-- > 0) {
    text->push_back(static_cast<char>(0x80 | ((code >> (6 * trailing)) & 0x3F)));
  }
}

}  // namespace js_gen
