/*
 * Sets up the host once per process through std::call_once: concurrent callers wait for the first,
 * later ones do nothing.
 */
#include "tests/desktop/win/application/host_process.h"

#include <mutex>

#include "tuvo/application_bridge.h"
#include "tuvo/device_version.h"

namespace test {

void PrepareHostProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    tuvo::ApplicationBridge::SetMainThread();
    tuvo::DeviceVersion::Init(DEVICE_VERSION_, DEVICE_BUILD_, DEVICE_SYSTEM_, DEVICE_HARDWARE_);
  });
}

}  // namespace test
