// The mounts that this process sees, as the kernel lists them in /proc/self/mountinfo: what a
// file system's kind does not tell of a drive, its options do.

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One line of the table, its escapes (\NNN in octal, as for a space or a line break) undone.
struct Mount {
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

// The mount whose files report `device`: the first in the table, since all mounts of one file
// system report one device and have its options. Nothing where the table cannot be read or names
// no such mount. Any thread.
std::optional<Mount> MountOfDevice(dev_t device);

// Whether a mount lets every user in without the kernel checking the modes that it shows: FUSE
// with allow_other and without default_permissions, which leaves each check to the program behind
// it, and many such programs make none.
bool ShowsModesThatItDoesNotEnforce(const Mount& mount);

}  // namespace platform
