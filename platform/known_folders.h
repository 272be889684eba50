// Where the system keeps things. Each path is absolute; it is absent if the system cannot tell.

#pragma once

#include <optional>
#include <string>

namespace platform {

// The folder of the host's executable, not of this library.
std::optional<std::string> ExecutableFolder();

// The user's XDG base folders, for settings and for data. They need not exist.
std::optional<std::string> ConfigFolder();
std::optional<std::string> DataFolder();

std::string TemporaryFolder();

}  // namespace platform
