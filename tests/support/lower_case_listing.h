// A file layer over another that lists folders as FAT mounted with shortname=lower does: a name
// that the drive keeps as a short name alone, eight characters at most and an extension of three
// at most, with no lower-case letter (CURRENT, LOCK, LOG, REPAIR), is listed in lower case. Each
// file is still found by the name that it was made with, as that drive finds it by either. Passes
// everything else on. Thread-safe.

#pragma once

#include <leveldb/env.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace test {

class LowerCaseListing : public leveldb::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;

  leveldb::Status GetChildren(const std::string& path, std::vector<std::string>* names) override {
    const std::size_t before = names->size();
    const leveldb::Status status = target()->GetChildren(path, names);
    for (auto name = names->begin() + static_cast<std::ptrdiff_t>(before); name != names->end();
         ++name) {
      if (IsShortNameAlone(*name)) {
        std::transform(name->begin(), name->end(), name->begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      }
    }
    return status;
  }

 private:
  static bool IsShortNameAlone(const std::string& name) {
    const std::size_t dot = name.find('.');
    const std::size_t base = dot == std::string::npos ? name.size() : dot;
    const std::size_t extension = dot == std::string::npos ? 0 : name.size() - dot - 1;
    return base >= 1 && base <= 8 && extension <= 3 && name.find('.', base + 1) == name.npos &&
           std::none_of(name.begin(), name.end(), [](unsigned char c) { return std::islower(c); });
  }
};

}  // namespace test
