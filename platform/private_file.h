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
// no permissions, or a file of another owner, leaves the file as it is.
void MakePrivate(int descriptor);

// Creates every folder of the path that is missing, with PRIVATE_FOLDER_MODE_. The last folder, if
// it is there already, loses what its group and others may do with it, and so closes what it
// holds to them: one made as a lax umask allowed is private from then on. One that another user
// owns is refused with EACCES and left as it is: what the engine keeps there would be theirs to
// read or to replace. The folders above it that were there are left as they are; they are not the
// engine's.
[[nodiscard]] std::error_code CreatePrivateFolders(const std::string& path);

// Creates a file in `folder` named `prefix`, six random characters and `suffix`, which did not
// exist before (a file or link of that name fails the attempt, and another name is tried), and
// which only its owner may read and write. Returns it open for writing, with its path in `path`;
// null, with errno set and `path` untouched, when no such file can be made. The caller closes the
// file. Any thread.
std::FILE* CreatePrivateFile(const std::string& folder, std::string_view prefix,
                             std::string_view suffix, std::string* path);

}  // namespace platform
