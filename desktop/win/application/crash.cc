#include "tuvo/crash.h"

#include <cstdint>
#include <cstdlib>

#include "syncer/core/base/log.h"

namespace tuvo {

void Crash::Abort() { std::abort(); }

void Crash::CheckFail() {
  CHECK(false);
  std::abort();  // Not reached: a failed check aborts.
}

// The store to address 0 is the point, so the sanitizer of undefined behaviour is not to stop it.
__attribute__((no_sanitize("undefined"))) void Crash::Segfault() {
  // Read back, so that the compiler cannot tell that the address is null and put a trap of its own
  // in place of the fault.
  volatile std::uintptr_t address = 0;
  *reinterpret_cast<volatile std::int32_t*>(address) = 1;
  std::abort();  // Only if the system maps page zero.
}

}  // namespace tuvo
