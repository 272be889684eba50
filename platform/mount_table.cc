#include "platform/mount_table.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "platform/system_call.h"

namespace platform {
namespace {

constexpr char MOUNT_TABLE_[] = "/proc/self/mountinfo";
constexpr char USER_ID_MAP_[] = "/proc/self/uid_map";

// The pieces of `text` between separators, empty ones too.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t end; (end = text.find(separator)) != std::string_view::npos;
       text.remove_prefix(end + 1)) {
    pieces.push_back(text.substr(0, end));
  }
  pieces.push_back(text);
  return pieces;
}

// The kernel writes a space, a tab, a line break, a backslash (and, in options, a comma or an
// equals sign) as a backslash and three octal digits.
std::string Unescaped(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '\\' && i + 3 < text.size()) {
      const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 4, value, 8);
      if (error == std::errc() && end == text.data() + i + 4 && value < 256) {
        plain += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    plain += text[i];
  }
  return plain;
}

std::vector<std::string> Options(std::string_view text) {
  std::vector<std::string> options;
  for (const std::string_view option : Split(text, ',')) options.push_back(Unescaped(option));
  return options;
}

bool Has(const std::vector<std::string>& options, std::string_view option) {
  return std::find(options.begin(), options.end(), option) != options.end();
}

template <typename Number>
bool ParseNumber(std::string_view text, Number* number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool IsFuse(const Mount& mount) {
  return mount.type == "fuse" || mount.type == "fuseblk" || mount.type.starts_with("fuse.") ||
         mount.type.starts_with("fuseblk.");
}

// The user who mounted a FUSE mount, as the kernel shows it; nothing where it does not.
std::optional<uid_t> FuseMounter(const Mount& mount) {
  constexpr std::string_view USER = "user_id=";
  for (const std::string& option : mount.super_options) {
    uid_t user = 0;
    if (option.starts_with(USER) &&
        ParseNumber(std::string_view(option).substr(USER.size()), &user)) {
      return user;
    }
  }
  return std::nullopt;
}

// Calls `take` with each line of the file at `path`, opened through the system calls in place; the
// error where it could not be read whole.
template <typename Take>
std::error_code ReadLines(const char* path, Take take) {
  const int descriptor = System().openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC, 0);
  if (descriptor < 0) return LastError();
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(descriptor, "r"),
                                                             &std::fclose);
  if (!file) {
    const std::error_code error = LastError();
    ::close(descriptor);
    return error;
  }
  char* line = nullptr;
  std::size_t capacity = 0;
  // Only errno tells the end of the file from a failure.
  errno = 0;
  for (ssize_t length; (length = ::getline(&line, &capacity, file.get())) > 0; errno = 0) {
    take(std::string_view(line, length));
  }
  const int error = std::ferror(file.get()) ? (errno ? errno : EIO) : 0;
  std::free(line);
  return {error, std::generic_category()};
}

// A line of the user ID map: three numbers, which the kernel pads with spaces.
std::optional<UserIdRange> ParseUserIdRange(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  std::vector<std::string_view> numbers;
  for (const std::string_view piece : Split(line, ' ')) {
    if (!piece.empty()) numbers.push_back(piece);
  }
  UserIdRange range;
  if (numbers.size() != 3 || !ParseNumber(numbers[0], &range.inside) ||
      !ParseNumber(numbers[1], &range.outside) || !ParseNumber(numbers[2], &range.count)) {
    return std::nullopt;
  }
  return range;
}

// What `outside`, a user ID of the namespace above, is in this one; nothing where `map` makes it no
// one.
std::optional<uid_t> Inside(const std::vector<UserIdRange>& map, uid_t outside) {
  for (const UserIdRange& range : map) {
    const std::uint64_t offset = std::uint64_t{outside} - range.outside;
    if (outside >= range.outside && offset < range.count &&
        range.inside + offset <= std::numeric_limits<uid_t>::max()) {
      return static_cast<uid_t>(range.inside + offset);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Mount> ParseMountLine(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  const std::vector<std::string_view> fields = Split(line, ' ');
  // The optional fields end at the first lone "-" after the six fixed ones.
  constexpr std::size_t FIXED = 6;
  const auto separator = std::find(fields.begin() + std::min(FIXED, fields.size()), fields.end(),
                                   std::string_view("-"));
  if (separator == fields.end() || fields.end() - separator < 3) return std::nullopt;

  Mount mount;
  const std::vector<std::string_view> device = Split(fields[2], ':');
  if (!ParseNumber(fields[0], &mount.id) || !ParseNumber(fields[1], &mount.parent) ||
      device.size() != 2 || !ParseNumber(device[0], &mount.major) ||
      !ParseNumber(device[1], &mount.minor)) {
    return std::nullopt;
  }
  mount.root = Unescaped(fields[3]);
  mount.mount_point = Unescaped(fields[4]);
  mount.mount_options = Options(fields[5]);
  mount.type = Unescaped(separator[1]);
  mount.source = Unescaped(separator[2]);
  if (fields.end() - separator > 3) mount.super_options = Options(separator[3]);
  return mount;
}

std::error_code ReadMountTable(std::vector<Mount>* table) {
  table->clear();
  const std::error_code error = ReadLines(MOUNT_TABLE_, [table](std::string_view line) {
    if (std::optional<Mount> mount = ParseMountLine(line)) table->push_back(std::move(*mount));
  });
  if (error) table->clear();
  return error;
}

std::error_code ReadUserIdMap(std::vector<UserIdRange>* map) {
  map->clear();
  const std::error_code error = ReadLines(USER_ID_MAP_, [map](std::string_view line) {
    if (std::optional<UserIdRange> range = ParseUserIdRange(line)) map->push_back(*range);
  });
  if (error == std::errc::no_such_file_or_directory) {
    map->assign({{.inside = 0, .outside = 0, .count = std::numeric_limits<std::uint32_t>::max()}});
    return {};
  }
  if (error) map->clear();
  return error;
}

std::vector<Mount> MountsHolding(const std::vector<Mount>& table, dev_t device) {
  std::vector<Mount> holding;
  const auto passed = [&](unsigned id) {
    return std::any_of(holding.begin(), holding.end(), [&](const Mount& m) { return m.id == id; });
  };
  auto mount = std::find_if(table.begin(), table.end(),
                            [&](const Mount& m) { return ::makedev(m.major, m.minor) == device; });
  // A table in which mounts stand in each other ends where it comes back to one.
  for (; mount != table.end() && !passed(mount->id);
       mount = std::find_if(table.begin(), table.end(),
                            [&](const Mount& m) { return m.id == holding.back().parent; })) {
    holding.push_back(*mount);
  }
  return holding;
}

bool IsAnotherUsersFuse(const Mount& mount, uid_t user, const std::vector<UserIdRange>& map) {
  if (!IsFuse(mount)) return false;
  const std::optional<uid_t> mounter = FuseMounter(mount);
  if (!mounter) return true;
  if (*mounter == 0) return false;
  const std::optional<uid_t> here = Inside(map, *mounter);
  return !here || (*here != user && *here != 0);
}

bool ShowsModesThatItDoesNotEnforce(const Mount& mount) {
  return IsFuse(mount) && Has(mount.super_options, "allow_other") &&
         !Has(mount.super_options, "default_permissions");
}

}  // namespace platform
