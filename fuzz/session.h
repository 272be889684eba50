// A session of the engine for the fuzzers, made once per process: a store in a new temporary
// folder, every callback set and doing nothing, the log kept out of the output, and the service at
// an address of loopback that refuses every connection, so that nothing leaves the machine.
//
// The session is made on a thread of its own, which becomes the host's main thread, so that the
// fuzzer's thread may call the entry points that the main thread must not.

#pragma once

#include "tuvo/application_bridge.h"

namespace fuzz {

tuvo::ApplicationBridge& Session();

}  // namespace fuzz
