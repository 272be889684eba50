// What a host does once per process before its first session, done once for all the tests that
// need it: the calling thread, which must be the test's main thread, becomes the main thread, and
// the device is described with the values below.

#pragma once

#include <cstdint>

namespace test {

inline constexpr char DEVICE_VERSION_[] = "3.1.4";
inline constexpr std::int32_t DEVICE_BUILD_ = 314;
inline constexpr char DEVICE_SYSTEM_[] = "Linux 6.1 (test)";
inline constexpr char DEVICE_HARDWARE_[] = "Test Machine";

void PrepareHostProcess();

}  // namespace test
