/*
 * Makes a uniquely named folder through mkdtemp, which fills in the X's in place, and deletes it
 * recursively on destruction.
 */
#include "bench/temp_folder.h"

#include <stdlib.h>

#include <filesystem>

#include "syncer/core/base/log.h"

namespace bench {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tuvo-bench-XXXXXX").string();
  CHECK(mkdtemp(pattern.data()) != nullptr);
  path_ = pattern;
}

TempFolder::~TempFolder() { std::filesystem::remove_all(path_); }

}  // namespace bench
