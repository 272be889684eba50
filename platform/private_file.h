// Files and folders for their owner's eyes only, whatever the umask. Everything that the engine
// keeps on disk is made so: its store, its log, element resources and reports.

#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// The permissions of such a file, and of such a folder.
inline constexpr unsigned PRIVATE_FILE_MODE_ = 0600;
inline constexpr unsigned PRIVATE_FOLDER_MODE_ = 0700;

// Gives an open file PRIVATE_FILE_MODE_. The umask never adds a permission, but one that takes the
// owner's own would leave a file that cannot be opened again for writing. A file system that keeps
// no permissions leaves the file as it is, and so do a file of another owner, a file that has
// another name too (a hard link, which may be outside the engine's folders), and anything that is
// no regular file.
void MakePrivate(int descriptor);

// Whose a folder is, for what is this process user's alone: their store, their element resources.
enum class FolderOwner {
  // The user's own, or nothing that is anyone's: missing, or no folder.
  OWN,
  // Taken for the user's own where no mode keeps another user out: on a file system that keeps no
  // owners, one that shows the folder open to others after it was made private, or one that lets
  // every user in without checking the modes that it shows. The caller says so in its log.
  OWN_UNGUARDED,
  // Another user controls it: what is the user's alone must not go there, since it would be theirs
  // to read, or to replace.
  ANOTHER_USERS,
  // Not reported as the user's, on a drive mounted read-only, where nothing can be made to tell
  // whose it is, nor written: refused, and the caller says why.
  READ_ONLY,
  // Not reported as the user's, on a drive whose kind tells nothing, too full to take the file
  // that would tell whose it is: refused, since it may be another user's, and the caller says why.
  NO_ROOM,
};

// What the rule knows of a folder: the seam between the rule and the file system.
struct FolderFacts {
  // The process's effective user.
  uid_t user = 0;
  // Of a symbolic link that stands in the folder's place and leads to it, if one does.
  std::optional<uid_t> link_owner;
  // As the file system reports it.
  uid_t owner = 0;
  // Whether the file system's kind keeps each entry's own owner; nothing for a kind that tells
  // nothing (FUSE, network shares, kinds unknown here).
  std::optional<bool> keeps_owners = true;
  // Whether this process may read, search and write the folder.
  bool usable = false;
  // The owner reported for a file that this process has just made in the folder, read through the
  // descriptor that made it; nothing where none was made.
  std::optional<uid_t> new_entry_owner;
  // The folder's permissions as reported, after the caller has made it private where it could.
  unsigned mode = PRIVATE_FOLDER_MODE_;
  // Whether the drive refuses every write as mounted read-only.
  bool read_only = false;
  // Where no file was made: whether the drive had no room for it (ENOSPC, EDQUOT).
  bool no_room = false;
  // The owner reported for the folder above, where that is on the same drive; nothing where it is
  // on another, or cannot be looked at.
  std::optional<uid_t> parent_owner;
  // Whether the drive keeps out whom the modes that it shows keep out: not so a mount that lets
  // every user in without the kernel checking them (platform/mount_table.h).
  bool enforces_modes = true;
  // Where the folder is on FUSE: whether that mount, in the folder's place or above it, or a FUSE
  // mount that it stands in, was mounted by a user who is neither the process's user nor root, or
  // the mount table does not tell who mounted one.
  bool in_another_users_mount = false;
};

// The rule, on what is known of a folder, the same at every start:
// - a folder on a FUSE mount that another user has mounted, in its place or above it, is hers,
//   whatever it shows: the program behind it, which she runs, answers every call there as she has
//   it answer;
// - a link of another user's in the folder's place is theirs, whatever it leads to, and a link of
//   the user's own is as good as the folder that it leads to;
// - a folder that is reported as the user's is theirs, unless a file that this process has just
//   made there is reported as another user's, where the kind tells nothing: a mount that gives
//   every new entry to one user would make every file of the store that user's. It is unguarded
//   where the file system keeps no owners, where the folder itself, no link, still lets its group
//   or others in, or where the drive does not enforce the modes that it shows;
// - on a file system that keeps owners, a folder reported as another user's is refused, whatever
//   its mode. Root may write everywhere, and is no exception: for root only what root owns counts;
// - on a read-only drive, a folder that is not reported as the user's is refused as such;
// - on one that keeps no owners (vfat, exFAT, many a network share), which reports the mount's
//   owner for every entry, even for the folder that this process has just made, a folder that
//   this process may read, search and write is the user's, and unguarded; any other is refused;
// - where the kind tells nothing, a drive keeps no owners only where all that it shows agrees: a
//   file that this process has just made, the folder, and the folder above it where that is on
//   the same drive, each reported with one owner. A new file reported as the process's own, or as
//   a third user's (a mount that gives new entries to one user but keeps the owners of the rest),
//   or a folder above reported as someone else's than the folder (a mount that shows each entry's
//   owner, where another user may put a file of hers in the place of the one just made), shows a
//   drive that keeps owners, and so does no file made at all, unless for want of room: then the
//   folder is not judged.
FolderOwner JudgeFolder(const FolderFacts& facts);

// The rule on the folder at `path`, in `owner`. Only the last component of the path is judged:
// the folders above it are the host's, and may be links; the one right above is only looked at.
// The file system's kind (statfs) tells whether it keeps owners, and for FUSE the mount table
// tells who mounted it, and the mounts that it stands in, and whether the kernel checks its modes.
// Where the kind tells nothing, and only then when the answer depends on it, a file that this
// process makes in the folder under a name of its own (IsFolderProbe) tells, read through the
// descriptor that made it and removed at once. It holds nothing, and so needs no room but a name in
// the folder: a drive that is full but for that makes it too. Fails, `owner` left as it was, with
// the error of a look that failed (at the folder, the folder above, its drive, the mount table or
// the user ID map, or that file), but for a folder that is not there (ENOENT), which is the user's
// to make. A check of access, or a file that the drive refuses to make (EACCES, EPERM, EROFS) or
// has no room for (ENOSPC, EDQUOT), is an answer, and no failure. A folder that cannot be looked at
// is no one's own: nothing may be written or removed there. Any thread.
[[nodiscard]] std::error_code JudgeFolder(const std::string& path, FolderOwner* owner);

// Whether an entry of that name is one that JudgeFolder makes and removes: one that a process
// which died in between left behind, and that whoever uses the folder may remove.
bool IsFolderProbe(std::string_view name);

// Creates every folder of the path that is missing, with PRIVATE_FOLDER_MODE_. The last folder, if
// it is there already and reported as the user's, loses what its group and others may do with
// it, and so closes what it holds to them: one made as a lax umask allowed is private from then
// on. No mode is changed through a link: a link in the last folder's place, and what it leads to,
// stay as they are. Judges nothing: a caller that makes a folder for the user alone judges it
// once made. The folders above it that were there are left as they are; they are not the engine's.
[[nodiscard]] std::error_code MakePrivateFolders(const std::string& path);

// MakePrivateFolders, and the folder once made judged. A folder that JudgeFolder refuses, made now
// or there before, is refused with EACCES (EROFS on a read-only drive, ENOSPC where it was not
// judged for want of room) and left as it is, and so is one that it could not look at, with the
// error of that look.
[[nodiscard]] std::error_code CreatePrivateFolders(const std::string& path);

// Creates a file in `folder` named `prefix`, six random characters and `suffix`, which did not
// exist before (a file or link of that name fails the attempt, and another name is tried), and
// which only its owner may read and write. Returns it open for writing, with its path in `path`;
// null, with errno set and `path` untouched, when no such file can be made. The caller closes the
// file. Any thread.
std::FILE* CreatePrivateFile(const std::string& folder, std::string_view prefix,
                             std::string_view suffix, std::string* path);

}  // namespace platform
