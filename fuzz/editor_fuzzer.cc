// Messages of the editor, as a window's bridge receives them: the first byte of an input chooses
// the operation code, the rest is the message's PbLite text. A data load or a handler call runs on
// the session's pool; shutting the window down waits for it. One window per input, over the store
// of one long session.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz/session.h"
#include "tuvo/native_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::unique_ptr<tuvo::NativeBridge> window =
      fuzz::Session().CreateNativeBridge(/*window=*/1);
  window->handleMessagePbLiteWithCode(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), data[0]);
  window->ShutDown();
  return 0;
}
