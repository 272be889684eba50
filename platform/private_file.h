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
  // The user's own, or nothing that is anyone's: missing, no folder, or not to be looked at.
  OWN,
  // Taken for the user's own on a file system that keeps no owners, where no mode keeps another
  // user out: the caller says so in its log.
  OWN_UNGUARDED,
  // Another user controls it: what is the user's alone must not go there, since it would be theirs
  // to read, or to replace.
  ANOTHER_USERS,
};

// What the rule knows of a folder: the seam between the rule and the file system.
struct FolderFacts {
  // The process's effective user.
  uid_t user = 0;
  // Of a symbolic link that stands in the folder's place and leads to it, if one does.
  std::optional<uid_t> link_owner;
  // As the file system reports it.
  uid_t owner = 0;
  // Whether the file system reports each entry's own owner: true unless its kind, or an entry
  // that this process has just made, shows that it reports the mount's owner for all of them.
  bool keeps_owners = true;
  // Whether this process may read, search and write the folder.
  bool usable = false;
};

// The rule, on what is known of a folder, the same at every start:
// - a link of another user's in the folder's place is theirs, whatever it leads to, and a link of
//   the user's own is as good as the folder that it leads to;
// - a folder that is reported as the user's is theirs;
// - on a file system that keeps owners, a folder reported as another user's is refused, whatever
//   its mode. Root may write everywhere, and is no exception: for root only what root owns counts;
// - on one that keeps no owners (vfat, exFAT, many a network share), which reports the mount's
//   owner for every entry, even for the folder that this process has just made, a folder that
//   this process may read, search and write is the user's, and unguarded; any other is refused.
FolderOwner JudgeFolder(const FolderFacts& facts);

// The rule on the folder at `path`. Only the last component of the path is judged: the folders
// above it are the host's, and may be links. The file system's kind (statfs) tells whether it keeps
// owners; where the kind tells nothing (FUSE, network shares, kinds unknown here), and only then
// when the answer depends on it, an entry that this process makes in the folder under a name of
// its own, and removes at once, tells: one reported as another user's shows that the file system
// keeps no owners. Where none can be made, the file system is taken to keep owners. Any thread.
FolderOwner JudgeFolder(const std::string& path);

// Whether JudgeFolder(path) is ANOTHER_USERS.
bool IsAnotherUsersFolder(const std::string& path);

// Creates every folder of the path that is missing, with PRIVATE_FOLDER_MODE_. The last folder, if
// it is there already, loses what its group and others may do with it, and so closes what it
// holds to them: one made as a lax umask allowed is private from then on. No mode is changed
// through a link: a link in the last folder's place, and what it leads to, stay as they are. A
// folder that another user controls (IsAnotherUsersFolder), made now or there before, is refused
// with EACCES and left as it is. The folders above it that were there are left as they are; they
// are not the engine's.
[[nodiscard]] std::error_code CreatePrivateFolders(const std::string& path);

// Creates a file in `folder` named `prefix`, six random characters and `suffix`, which did not
// exist before (a file or link of that name fails the attempt, and another name is tried), and
// which only its owner may read and write. Returns it open for writing, with its path in `path`;
// null, with errno set and `path` untouched, when no such file can be made. The caller closes the
// file. Any thread.
std::FILE* CreatePrivateFile(const std::string& folder, std::string_view prefix,
                             std::string_view suffix, std::string* path);

}  // namespace platform
