// The mounts that this process sees, as the kernel lists them in /proc/self/mountinfo: what a
// file system's kind does not tell of a drive, its options do. And who is who in the user
// namespace in which the process runs, by which it reads who mounted a drive.

#pragma once

#include <sys/types.h>

#include <cstdint>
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

// A run of the user IDs of the namespace above this process's and what they are in its own, as a
// line of /proc/self/uid_map gives it: `count` IDs from `outside` there are those from `inside`.
struct UserIdRange {
  uid_t inside = 0;
  uid_t outside = 0;
  std::uint32_t count = 0;
};

// How the user IDs of the namespace above this process's are seen in its own, each line of
// /proc/self/uid_map that is one; the error where it could not be read whole. A kernel without user
// namespaces has no such list, and its one namespace sees every ID as itself. Any thread.
[[nodiscard]] std::error_code ReadUserIdMap(std::vector<UserIdRange>* map);

// The mounts that hold the files that report `device`, at their folder or above it: the first
// mount of the table whose files report it, since all mounts of one file system report one device
// and have its options, then the mount in which it stands, and so on, up to one whose parent the
// table does not name, or names among those before. Empty where it names no such mount.
std::vector<Mount> MountsHolding(const std::vector<Mount>& table, dev_t device);

// Whether a mount is FUSE mounted by a user who is neither `user` nor root, or that does not say
// who mounted it (its user_id=). The kernel lets a user mount FUSE in a folder that she may write,
// and the program behind it, hers, answers every call there: whose each file is, and what it holds.
//
// `user` is this process's, and `map` its namespace's (ReadUserIdMap). The kernel writes user_id=
// in the terms of the namespace in which the mount was made, whoever reads it: a drive that the
// user mounted outside the namespace in which this process runs, as a rootless container's is,
// shows the user as he is outside, and the mounter is compared once `map` has made him one of this
// namespace. One whom it maps to no one here is another user's. A mounter 0 is root, of the
// namespace that made the mount, which is this process's own or one above it: its root has every
// power over this process's files already, and a FUSE mount made inside this namespace, as a
// rootless container makes its own files, shows its mounter so.
bool IsAnotherUsersFuse(const Mount& mount, uid_t user, const std::vector<UserIdRange>& map);

// Whether a mount lets every user in without the kernel checking the modes that it shows: FUSE
// with allow_other and without default_permissions, which leaves each check to the program behind
// it, and many such programs make none.
bool ShowsModesThatItDoesNotEnforce(const Mount& mount);

}  // namespace platform
