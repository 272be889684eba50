// What a test of the running application waits for.

#pragma once

namespace test {

// In the foreground, the application's loops that sleep between passes: saves, parcels, pending
// parcels, metrics, checksums. Once that many threads sleep on the manual clock, the engine has
// nothing left to do until time moves on.
inline constexpr int FOREGROUND_SLEEPERS_ = 5;

}  // namespace test
