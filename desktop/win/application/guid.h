#pragma once

#include <string>

namespace tuvo {

// A new random GUID in its usual text form: 32 lower-case hexadecimal digits in groups of 8, 4, 4,
// 4 and 12, joined by "-". Unique, not secret. Any thread.
std::string NewGuid();

}  // namespace tuvo
