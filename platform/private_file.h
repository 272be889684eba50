// A new file for its owner's eyes only, such as a report that holds a log.

#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// Creates a file in `folder` named `prefix`, six random characters and `suffix`, which did not
// exist before (a file or link of that name fails the attempt, and another name is tried), and
// which only its owner may read and write. Returns it open for writing, with its path in `path`;
// null, with errno set and `path` untouched, when no such file can be made. The caller closes the
// file. Any thread.
std::FILE* CreatePrivateFile(const std::string& folder, std::string_view prefix,
                             std::string_view suffix, std::string* path);

}  // namespace platform
