// The conversions of text at the host boundary. Host and engine both speak UTF-8, so what crosses
// is checked rather than converted: each invalid sequence becomes U+FFFD, on the way in and on the
// way out, so that the engine never stores, and the host never receives, text that is not UTF-8.
// Paths are the exception: they pass unchanged, since the file system takes any bytes.
//
// Stateless; safe on any thread.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tuvo {

// A copy of `text` in which every maximal ill-formed subsequence is replaced by U+FFFD (EF BF BD),
// as the Unicode standard recommends. Valid text, NUL bytes included, comes back unchanged.
std::string ValidUtf8(std::string_view text);

// An engine text that the host may receive as absent when it is empty.
std::optional<std::string> ValidUtf8OrAbsent(std::string_view text);

// Replaces `text` with its base64 form (RFC 4648, "=" padding): how editor messages and
// notification texts reach the host.
void Base64InPlace(std::string* text);

}  // namespace tuvo
