#include "platform/system_call.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

// openat takes its mode only where it may create: variadic, it has no address of that shape.
int OpenAt(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}

constexpr SystemCalls SYSTEMS_OWN_ = {
    .lstat = &::lstat,
    .stat = &::stat,
    .fstat = &::fstat,
    .statfs = &::statfs,
    .faccessat = &::faccessat,
    .openat = &OpenAt,
};

std::atomic<const SystemCalls*> in_place_ = &SYSTEMS_OWN_;

}  // namespace

const SystemCalls& System() { return *in_place_.load(std::memory_order_acquire); }

void SetSystemCalls(const SystemCalls* calls) {
  in_place_.store(calls ? calls : &SYSTEMS_OWN_, std::memory_order_release);
}

}  // namespace platform
