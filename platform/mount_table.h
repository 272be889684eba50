// The mounts that this process sees, as the kernel lists them in /proc/self/mountinfo: what a
// file system's kind does not tell of a drive, its options do.

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// One line of the table, its escapes (\NNN in octal, as for a space or a line break) undone.
struct Mount {
  // The mount's own number, and that of the mount in which it stands.
  unsigned id = 0;
  unsigned parent = 0;
  // The device that the files on it report (st_dev).
  unsigned major = 0;
  unsigned minor = 0;
  // The folder of the file system that is mounted, and where.
  std::string root;
  std::string mount_point;
  // The mount's own options ("rw", "nosuid"), which bind mounts of one file system may differ in.
  std::vector<std::string> mount_options;
  // "ext4", "fuse", "fuseblk", "fuse.bindfs".
  std::string type;
  std::string source;
  // The file system's options, the same for every mount of it: for FUSE, "allow_other" and
  // "default_permissions" among them.
  std::vector<std::string> super_options;
};

// A line of the table: its mount ID, parent ID, device, root, mount point, options, optional fields
// that "-" ends, then type, source and the file system's options. Nothing for a line that is not
// one.
std::optional<Mount> ParseMountLine(std::string_view line);

// The table that this process sees, each line that is a mount; the error where it could not be
// read whole. Any thread.
[[nodiscard]] std::error_code ReadMountTable(std::vector<Mount>* table);

// The mounts that hold the files that report `device`, at their folder or above it: the first
// mount of the table whose files report it, since all mounts of one file system report one device
// and have its options, then the mount in which it stands, and so on, up to one whose parent the
// table does not name, or names among those before. Empty where it names no such mount.
std::vector<Mount> MountsHolding(const std::vector<Mount>& table, dev_t device);

// Whether a mount is FUSE mounted by a user who is neither `user` nor root, or that does not say
// who mounted it (its user_id=). The kernel lets a user mount FUSE in a folder that she may write,
// and the program behind it, hers, answers every call there: whose each file is, and what it holds.
bool IsAnotherUsersFuse(const Mount& mount, uid_t user);

// Whether a mount lets every user in without the kernel checking the modes that it shows: FUSE
// with allow_other and without default_permissions, which leaves each check to the program behind
// it, and many such programs make none.
bool ShowsModesThatItDoesNotEnforce(const Mount& mount);

}  // namespace platform
