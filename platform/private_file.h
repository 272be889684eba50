// Files and folders for their owner's eyes only, whatever the umask. Everything that the engine
// keeps on disk is made so: its store, its log, element resources and reports.

#pragma once

#include <cstdio>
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

// Whether another user controls the folder, so that what is this user's alone must not go there: it
// would be theirs to read, or to replace.
//
// A folder is this process user's own when it is theirs, and so is the symbolic link that stands
// in its place, if one does: a link of another user's is theirs, whatever it leads to, and a link
// of the user's own is as good as the folder that it leads to. A file system that keeps no owners
// (vfat, exFAT, many a network share) reports the mount's owner for every entry, even for one that
// this process has just made; a folder that this process may write, and that neither its group nor
// others may read, is its own there too, as it would be anywhere. Root may write everywhere, which
// proves nothing: for root, only what root owns is its own.
//
// Only the last component of the path is judged: the folders above it are the host's, and may be
// links. False for what is missing, is no folder, or cannot be looked at: nobody's folder to
// refuse. Changes nothing; any thread.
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
