// Frames of the service's websocket, as the host hands them over: a response of the service in the
// wire form, applied to the store of one long session and passed on to the editor.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Session().UpdateFromWebsocket(std::span(data, size), /*notify=*/(size & 1) != 0);
  return 0;
}
