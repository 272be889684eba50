// The process's main thread, on which the host starts its sessions, and which must not wait for the
// network.

#include <atomic>

#include "syncer/core/base/log.h"
#include "tuvo/application_bridge.h"

namespace tuvo {
namespace {

// Set once per process by SetMainThread.
std::atomic<bool> once = false;
std::atomic<bool> main_thread_ = false;
thread_local bool is_main_thread = false;

}  // namespace

void ApplicationBridge::SetMainThread() {
  CHECK(!once);
  once = true;
  is_main_thread = true;
  main_thread_ = true;
}

bool ApplicationBridge::IsMainThread() {
  CHECK(main_thread_);
  return is_main_thread;
}

}  // namespace tuvo
