#pragma once

#include <memory>
#include <string>
#include <vector>

#include "syncer/core/base/log.h"

namespace test {

// Collects what is logged, by any thread, while it lives.
class LogCapture {
 public:
  LogCapture();

  // The texts so far, oldest first.
  std::vector<std::string> Lines(syncer::LogLevel level) const;
  std::vector<std::string> Errors() const { return Lines(syncer::LogLevel::ERROR); }

 private:
  struct Store;
  class Channel;

  const std::shared_ptr<Store> store_;
};

}  // namespace test
