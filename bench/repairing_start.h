// The open that repairs a store, run in a process of its own, so that its peak memory is that of
// the start alone: neither the making of the store nor an earlier, larger start can hide it.

#pragma once

#include <optional>
#include <string>

namespace bench {

// What a child's start found and took.
struct RepairingStart {
  // The open found the store damaged, the repair succeeded, the mark is gone and the damage
  // waits to be reported.
  bool repaired = false;
  double open_seconds = 0;
  double close_seconds = 0;
  // The child's peak resident memory (VmHWM) once the open has returned, before the close.
  double peak_rss_mib = 0;
};

// Runs this program again to open the store of `user_id` in `folder`, which must be marked for
// repair, and to close it. Blocks until the child has ended. Nothing, after a log line, when the
// child could not be started or did not report.
std::optional<RepairingStart> StartInChild(const std::string& folder, const std::string& user_id,
                                           const std::string& service);

// For main(): when the arguments are a child's, runs its start and gives the exit code.
std::optional<int> RunRepairingStartChild(int argc, char* argv[]);

}  // namespace bench
