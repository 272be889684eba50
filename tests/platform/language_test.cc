/*
 * Runs LanguageCode() under different settings of the three locale variables, each put in place by
 * an Environment that restores the previous ones before the next case.
 */
#include "platform/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform {
namespace {

// Sets the locale variables for as long as it lives; null unsets one.
class Environment {
 public:
  Environment(const char* lc_all, const char* lc_messages, const char* lang) {
    Set("LC_ALL", lc_all);
    Set("LC_MESSAGES", lc_messages);
    Set("LANG", lang);
  }
  ~Environment() {
    for (const auto& [name, value] : before_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  void Set(const char* name, const char* value) {
    const char* before = std::getenv(name);
    // Copied before the change below, which may invalidate the pointer from getenv. An unset
    // variable is kept apart from an empty one, so that each is restored as it was.
    before_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

  std::vector<std::pair<const char*, std::optional<std::string>>> before_;
};

// The test process keeps the "C" locale, so the environment decides.
TEST(LanguageTest, FirstLocaleVariableThatIsSetDecides) {
  // An empty variable is passed over like an unset one: "", "" and "EN_us" give "en", in lower
  // case.
  const struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* code;
  } cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de"}, {nullptr, "fr_CA", "de_DE", "fr"},
      {"pt_BR@euro", "fr_CA", "de_DE", "pt"},  {"", "", "EN_us", "en"},
      {nullptr, nullptr, "C", "en"},           {nullptr, nullptr, "POSIX", "en"},
      {nullptr, nullptr, nullptr, "en"},       {nullptr, nullptr, "fil_PH", "fil"},
  };
  for (const auto& c : cases) {
    // Needs a name: a temporary would restore the variables before LanguageCode() runs.
    const Environment environment(c.lc_all, c.lc_messages, c.lang);
    EXPECT_EQ(LanguageCode(), c.code) << (c.lang ? c.lang : "(none)");
  }
}

}  // namespace
}  // namespace platform
