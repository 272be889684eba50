#pragma once

#include <cstdio>

namespace platform {

// Whether the stream is a terminal, which understands colour escapes.
bool IsTerminal(std::FILE* stream);

}  // namespace platform
