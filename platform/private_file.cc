#include "platform/private_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "platform/system_call.h"

namespace platform {
namespace {

constexpr mode_t OTHERS_ = S_IRWXG | S_IRWXO;

// Kinds of file systems that keep owners and that <linux/magic.h> does not name.
constexpr unsigned long ZFS_MAGIC_ = 0x2fc12fc1;
constexpr unsigned long BCACHEFS_MAGIC_ = 0xca451a4e;
constexpr unsigned long JFS_MAGIC_ = 0x3153464a;

// Sets the permissions of what stands at the path, unless it is a link, which is left as it is,
// and so is what it leads to.
void SetModeOfEntry(const std::string& path, mode_t mode) {
  ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

// The folder, made now; EEXIST if it was there, as a folder or not.
std::error_code CreatePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), PRIVATE_FOLDER_MODE_) != 0) return LastError();
  // As for files: the umask may have taken the owner's own permissions.
  SetModeOfEntry(path, PRIVATE_FOLDER_MODE_);
  return {};
}

// What the file system's kind tells of whether it keeps owners; nothing for a kind that tells
// nothing, as FUSE, whose kind is the same whatever runs behind it, and a network share, whose
// server may keep owners or not.
std::optional<bool> KindKeepsOwners(const std::string& path) {
  struct statfs system;
  if (::statfs(path.c_str(), &system) != 0) return std::nullopt;
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // And ext2 and ext3.
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case NILFS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case ZFS_MAGIC_:
    case BCACHEFS_MAGIC_:
    case JFS_MAGIC_:
      return true;
    case MSDOS_SUPER_MAGIC:  // vfat too.
    case EXFAT_SUPER_MAGIC:
      return false;
    default:
      return std::nullopt;
  }
}

// Whether an entry that this process makes in the folder is reported as its own; nothing when
// none can be made. The name is one that nobody else has, and the entry is gone again at once.
std::optional<bool> NewEntryIsOwn(const std::string& folder) {
  std::string probe = folder + "/.owner-probe-XXXXXX";
  if (!::mkdtemp(probe.data())) return std::nullopt;
  struct stat status;
  const bool looked = ::lstat(probe.c_str(), &status) == 0;
  ::rmdir(probe.c_str());
  if (!looked) return std::nullopt;
  return status.st_uid == ::geteuid();
}

// Whether the folder's file system keeps owners, as far as the answer about this folder depends on
// it: a folder that is the user's, or that this process could not use, gets the same answer
// either way but for the warning, and is not probed.
bool KeepsOwners(const std::string& path, const FolderFacts& facts) {
  if (const std::optional<bool> kind = KindKeepsOwners(path)) return *kind;
  if (facts.owner == facts.user || !facts.usable) return true;
  const std::optional<bool> own = NewEntryIsOwn(path);
  return !own || *own;
}

}  // namespace

void MakePrivate(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return;
  if (!S_ISREG(status.st_mode) || status.st_nlink > 1 || status.st_uid != ::geteuid()) return;
  if ((status.st_mode & 07777) != PRIVATE_FILE_MODE_) ::fchmod(descriptor, PRIVATE_FILE_MODE_);
}

FolderOwner JudgeFolder(const FolderFacts& facts) {
  if (facts.link_owner && *facts.link_owner != facts.user) return FolderOwner::ANOTHER_USERS;
  if (facts.owner == facts.user) {
    return facts.keeps_owners ? FolderOwner::OWN : FolderOwner::OWN_UNGUARDED;
  }
  if (facts.keeps_owners || !facts.usable) return FolderOwner::ANOTHER_USERS;
  return FolderOwner::OWN_UNGUARDED;
}

FolderOwner JudgeFolder(const std::string& path) {
  struct stat entry;
  if (::lstat(path.c_str(), &entry) != 0) return FolderOwner::OWN;
  FolderFacts facts;
  facts.user = ::geteuid();
  if (S_ISLNK(entry.st_mode)) {
    if (entry.st_uid != facts.user) return FolderOwner::ANOTHER_USERS;
    facts.link_owner = entry.st_uid;
  }
  struct stat folder;
  if (::stat(path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return FolderOwner::OWN;
  facts.owner = folder.st_uid;
  facts.usable = ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0;
  facts.keeps_owners = KeepsOwners(path, facts);
  return JudgeFolder(facts);
}

bool IsAnotherUsersFolder(const std::string& path) {
  return JudgeFolder(path) == FolderOwner::ANOTHER_USERS;
}

std::error_code CreatePrivateFolders(const std::string& path) {
  bool made = false;
  // From the top down, each folder of the path, the whole path last.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::error_code error = CreatePrivateFolder(path.substr(0, end));
    if (error && error != std::errc::file_exists) return error;
    made = !error;
    if (end == std::string::npos) break;
  }

  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return LastError();
  if (!S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (IsAnotherUsersFolder(path)) return std::make_error_code(std::errc::permission_denied);
  // Only a folder of the user's own can be closed; a link in its place is not followed.
  if (!made && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == ::geteuid() && (status.st_mode & OTHERS_)) {
    SetModeOfEntry(path, status.st_mode & 07777 & ~OTHERS_);
  }
  return {};
}

std::FILE* CreatePrivateFile(const std::string& folder, std::string_view prefix,
                             std::string_view suffix, std::string* path) {
  std::string name = folder + "/";
  name.append(prefix).append("XXXXXX").append(suffix);
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // Exclusive, and never open to others, whatever the umask allows.
  const int descriptor = ::mkostemps(buffer.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  MakePrivate(descriptor);
  std::FILE* const file = ::fdopen(descriptor, "w");
  if (!file) {
    const int error = errno;
    ::close(descriptor);
    ::unlink(buffer.data());
    errno = error;
    return nullptr;
  }
  path->assign(buffer.data());
  return file;
}

}  // namespace platform
