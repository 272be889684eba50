#include "platform/private_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <vector>

#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/system_call.h"

namespace platform {
namespace {

constexpr mode_t OTHERS_ = S_IRWXG | S_IRWXO;

// Kinds of file systems that keep owners and that <linux/magic.h> does not name.
constexpr unsigned long ZFS_MAGIC_ = 0x2fc12fc1;
constexpr unsigned long BCACHEFS_MAGIC_ = 0xca451a4e;
constexpr unsigned long JFS_MAGIC_ = 0x3153464a;

// The file that JudgeFolder makes to learn how the file system reports owners: its name.
constexpr char PROBE_PREFIX_[] = ".owner-probe-";
constexpr std::size_t PROBE_RANDOM_LENGTH_ = 6;
constexpr int PROBE_NAMES_TRIED_ = 100;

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
std::optional<bool> KindKeepsOwners(unsigned long kind) {
  switch (kind) {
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

// A name that nothing in the folder has yet, most likely.
std::string ProbeName() {
  constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[PROBE_RANDOM_LENGTH_] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    std::random_device device;
    for (unsigned char& byte : random) byte = static_cast<unsigned char>(device());
  }
  std::string name = PROBE_PREFIX_;
  for (const unsigned char byte : random) name += LETTERS[byte % (sizeof LETTERS - 1)];
  return name;
}

// What a file that this process makes in the folder tells.
struct Probe {
  // As the file system reports it, read through the descriptor that made the file, so that
  // nobody can put another entry under its name in between (but for a file system that looks the
  // name up again, which the folder above gives away); nothing when none could be made.
  std::optional<uid_t> owner;
  // Why none could be made.
  int error = 0;
};

// Whether a check of access, or an attempt to make a file, failed as the drive's answer: that it
// refuses, or has no room. Any other error is a look that failed.
bool IsRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }
bool IsNoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// What the call that has just failed to make the probe, or to open its folder, tells: the
// drive's answer, in `made`, or a failure.
std::error_code Unmade(Probe* made) {
  const int error = errno;
  if (!IsRefusal(error) && !IsNoRoom(error)) return {error, std::generic_category()};
  made->error = error;
  return {};
}

// Makes the file, which holds nothing, and removes it at once.
std::error_code MakeProbe(const std::string& path, Probe* made) {
  const SystemCalls& system = System();
  const int folder = system.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder < 0) return Unmade(made);
  std::error_code failure;
  for (int tried = 0; tried < PROBE_NAMES_TRIED_; ++tried) {
    const std::string name = ProbeName();
    const int probe =
        system.openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      PRIVATE_FILE_MODE_);
    made->error = probe < 0 ? errno : 0;
    if (probe < 0 && made->error == EEXIST) continue;
    if (probe < 0) {
      failure = Unmade(made);
      // Some FUSE file systems fail the making once the entry is there.
      ::unlinkat(folder, name.c_str(), 0);
      break;
    }
    struct stat status;
    if (system.fstat(probe, &status) == 0) {
      made->owner = status.st_uid;
    } else {
      failure = LastError();
    }
    ::unlinkat(folder, name.c_str(), 0);
    ::close(probe);
    break;
  }
  ::close(folder);
  return failure;
}

// The owner reported for the folder above the one at `path`, when it is on the drive `device`.
std::error_code ParentOwnerOnDrive(const std::string& path, dev_t device,
                                   std::optional<uid_t>* owner) {
  struct stat parent;
  if (System().stat(ParentFolder(path).c_str(), &parent) != 0) return LastError();
  if (parent.st_dev == device) *owner = parent.st_uid;
  return {};
}

// What the mount table tells of the FUSE drive `device`: whether another user mounted it, or a
// mount that it stands in, and whether it enforces its modes. Who mounted each is read as this
// process's namespace sees him.
std::error_code ReadMountFacts(dev_t device, FolderFacts* facts) {
  std::vector<Mount> table;
  if (const std::error_code error = ReadMountTable(&table)) return error;
  std::vector<UserIdRange> map;
  if (const std::error_code error = ReadUserIdMap(&map)) return error;
  const std::vector<Mount> holding = MountsHolding(table, device);
  facts->enforces_modes = !holding.empty() && !ShowsModesThatItDoesNotEnforce(holding.front());
  facts->in_another_users_mount =
      holding.empty() || std::any_of(holding.begin(), holding.end(), [&](const Mount& mount) {
        return IsAnotherUsersFuse(mount, facts->user, map);
      });
  return {};
}

// What a look at the folder that failed tells: that nothing is there, which is the user's to make,
// for ENOENT alone.
std::error_code NothingThere(FolderOwner* owner) {
  if (errno != ENOENT) return LastError();
  *owner = FolderOwner::OWN;
  return {};
}

}  // namespace

void MakePrivate(int descriptor) {
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return;
  if (!S_ISREG(status.st_mode) || status.st_nlink > 1 || status.st_uid != ::geteuid()) return;
  if ((status.st_mode & 07777) != PRIVATE_FILE_MODE_) ::fchmod(descriptor, PRIVATE_FILE_MODE_);
}

FolderOwner JudgeFolder(const FolderFacts& facts) {
  if (facts.in_another_users_mount) return FolderOwner::ANOTHER_USERS;
  if (facts.link_owner && *facts.link_owner != facts.user) return FolderOwner::ANOTHER_USERS;
  const bool kind_tells = facts.keeps_owners.has_value();
  if (facts.owner == facts.user) {
    if (!kind_tells && facts.new_entry_owner && *facts.new_entry_owner != facts.user) {
      return FolderOwner::ANOTHER_USERS;
    }
    // The store makes its own folder private; one shown open to others after that is on a drive
    // that keeps no modes. Through a link nothing is made private, and the mode tells nothing.
    const bool shown_open = !facts.link_owner && (facts.mode & OTHERS_);
    const bool guarded = facts.keeps_owners.value_or(true) && !shown_open && facts.enforces_modes;
    return guarded ? FolderOwner::OWN : FolderOwner::OWN_UNGUARDED;
  }
  if (facts.keeps_owners.value_or(false)) return FolderOwner::ANOTHER_USERS;
  if (facts.read_only) return FolderOwner::READ_ONLY;
  if (!facts.usable) return FolderOwner::ANOTHER_USERS;
  if (kind_tells) return FolderOwner::OWN_UNGUARDED;
  // Where the kind tells nothing, only a drive that shows one owner for all keeps none.
  if (facts.parent_owner.value_or(facts.owner) != facts.owner) return FolderOwner::ANOTHER_USERS;
  if (!facts.new_entry_owner) {
    return facts.no_room ? FolderOwner::NO_ROOM : FolderOwner::ANOTHER_USERS;
  }
  return *facts.new_entry_owner == facts.owner ? FolderOwner::OWN_UNGUARDED
                                               : FolderOwner::ANOTHER_USERS;
}

std::error_code JudgeFolder(const std::string& path, FolderOwner* owner) {
  const auto judged = [owner](FolderOwner verdict) {
    *owner = verdict;
    return std::error_code();
  };
  const SystemCalls& system = System();
  struct stat entry;
  if (system.lstat(path.c_str(), &entry) != 0) return NothingThere(owner);
  FolderFacts facts;
  facts.user = ::geteuid();
  if (S_ISLNK(entry.st_mode)) {
    if (entry.st_uid != facts.user) return judged(FolderOwner::ANOTHER_USERS);
    facts.link_owner = entry.st_uid;
  }
  struct stat folder;
  if (system.stat(path.c_str(), &folder) != 0) return NothingThere(owner);
  if (!S_ISDIR(folder.st_mode)) return judged(FolderOwner::OWN);
  facts.owner = folder.st_uid;
  facts.mode = folder.st_mode & 07777;
  facts.usable = system.faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0;
  const int refused = facts.usable ? 0 : errno;
  if (refused && !IsRefusal(refused)) return {refused, std::generic_category()};
  // A read-only mount refuses a write before it looks at any permission.
  facts.read_only = refused == EROFS;
  struct statfs drive;
  if (system.statfs(path.c_str(), &drive) != 0) return LastError();
  const auto kind = static_cast<unsigned long>(drive.f_type);
  facts.keeps_owners = KindKeepsOwners(kind);
  if (facts.keeps_owners.has_value()) return judged(JudgeFolder(facts));

  if (kind == FUSE_SUPER_MAGIC) {
    if (const std::error_code error = ReadMountFacts(folder.st_dev, &facts)) return error;
  }
  if (facts.owner != facts.user) {
    const std::error_code error = ParentOwnerOnDrive(path, folder.st_dev, &facts.parent_owner);
    if (error) return error;
  }
  // One that this process cannot use cannot be the user's, and another user's that the folder
  // above already gives away needs nothing more: neither is probed.
  if (facts.usable && facts.parent_owner.value_or(facts.owner) == facts.owner) {
    Probe probe;
    if (const std::error_code error = MakeProbe(path, &probe)) return error;
    facts.new_entry_owner = probe.owner;
    facts.no_room = !probe.owner && IsNoRoom(probe.error);
  }
  return judged(JudgeFolder(facts));
}

bool IsFolderProbe(std::string_view name) { return name.starts_with(PROBE_PREFIX_); }

std::error_code MakePrivateFolders(const std::string& path) {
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
  // Only a folder reported as the user's own is closed; a link in its place is not followed.
  if (!made && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
      status.st_uid == ::geteuid() && (status.st_mode & OTHERS_)) {
    SetModeOfEntry(path, status.st_mode & 07777 & ~OTHERS_);
  }
  return {};
}

std::error_code CreatePrivateFolders(const std::string& path) {
  if (const std::error_code error = MakePrivateFolders(path)) return error;
  FolderOwner judged = FolderOwner::OWN;
  if (const std::error_code error = JudgeFolder(path, &judged)) return error;
  if (judged == FolderOwner::READ_ONLY)
    return std::make_error_code(std::errc::read_only_file_system);
  if (judged == FolderOwner::NO_ROOM) return std::make_error_code(std::errc::no_space_on_device);
  if (judged == FolderOwner::ANOTHER_USERS)
    return std::make_error_code(std::errc::permission_denied);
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
