/*
 * Finds the user's folders through environment variables, read anew on each call, and the
 * executable's through /proc. Whether a folder exists is not checked.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <filesystem>

#include "platform/file_system.h"

namespace platform {
namespace {

// A relative path counts as none, as XDG asks.
std::optional<std::string> FolderFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || value[0] != '/') return std::nullopt;
  return value;
}

std::optional<std::string> BaseFolder(const char* variable, const char* below_home) {
  if (auto folder = FolderFromEnvironment(variable)) return folder;
  if (const auto home = FolderFromEnvironment("HOME")) return *home + below_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ExecutableFolder() {
  std::error_code error;
  // With `error` passed, a link that cannot be read gives no folder instead of throwing.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return ParentFolder(executable);
}

std::optional<std::string> ConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", "/.config"); }

std::optional<std::string> DataFolder() { return BaseFolder("XDG_DATA_HOME", "/.local/share"); }

std::string TemporaryFolder() { return FolderFromEnvironment("TMPDIR").value_or("/tmp"); }

}  // namespace platform
