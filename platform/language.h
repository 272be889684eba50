#pragma once

#include <string>

namespace platform {

// The language of the user's locale as its ISO 639 code, such as "en": from the process's message
// locale, or, while the process keeps the "C" locale, from the environment (LC_ALL, LC_MESSAGES,
// LANG). "en" when neither names a language.
std::string LanguageCode();

}  // namespace platform
