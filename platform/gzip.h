#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `data` as one gzip member, at the default level. Absent if memory runs out.
std::optional<std::string> Gzip(std::string_view data);

}  // namespace platform
