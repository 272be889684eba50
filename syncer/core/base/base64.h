// Standard base64 (RFC 4648), with padding and without line breaks.

#pragma once

#include <cstddef>
#include <string>

namespace syncer {

// Writes the text and a terminating NUL to `dest`, which needs room for (len + 2) / 3 * 4 + 1
// bytes. Returns the length of the text.
std::size_t modp_b64_encode(char* dest, const char* src, std::size_t len);

// Replaces `data` with its base64 text.
void modp_b64_encode(std::string& data);

}  // namespace syncer
