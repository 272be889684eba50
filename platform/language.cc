#include "platform/language.h"

#include <clocale>
#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

constexpr char FALLBACK_[] = "en";

// The language of a locale name of the form language[_territory][.codeset][@modifier]; empty for
// "C", "POSIX" and what is not such a name.
std::string LanguageOf(std::string_view name) {
  const std::string_view language = name.substr(0, name.find_first_of("_.@"));
  if (language.size() < 2 || language.size() > 3) return "";
  std::string code;
  for (const char c : language) {
    if (c >= 'A' && c <= 'Z') {
      code.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c >= 'a' && c <= 'z') {
      code.push_back(c);
    } else {
      return "";
    }
  }
  return code;
}

}  // namespace

std::string LanguageCode() {
  if (const char* current = std::setlocale(LC_MESSAGES, nullptr)) {
    if (std::string code = LanguageOf(current); !code.empty()) return code;
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    // The first that is set decides, as it would for setlocale.
    std::string code = LanguageOf(value);
    return code.empty() ? FALLBACK_ : code;
  }
  return FALLBACK_;
}

}  // namespace platform
