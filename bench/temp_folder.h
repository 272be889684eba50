// A folder of its own under the system's temporary folder, for the stores and copies of stores
// that the benchmarks make.

#pragma once

#include <string>

namespace bench {

// A new, empty folder with a name of its own, removed with what it holds when it goes. One that
// cannot be made fails a CHECK. path() may be read from any thread while it lives.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace bench
