// Three ways for the host to end the process from inside the library, to test its crash handling:
// an abort, a failed check that is logged first as the engine's own are, and a memory access fault.
//
// Any thread. None returns, and none blocks.

#pragma once

#include "tuvo/export.h"

namespace tuvo {

class TUVO_EXPORT Crash {
 public:
  Crash() = delete;

  // Aborts at once; nothing is logged.
  [[noreturn]] static void Abort();
  // Logs "CHECK failed: false" at level ERROR to every log channel, then aborts.
  [[noreturn]] static void CheckFail();
  // Writes to address 0: the process ends with a segmentation fault, not an abort.
  [[noreturn]] static void Segfault();
};

}  // namespace tuvo
