#include "platform/private_file.h"

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/system_call.h"
#include "tests/support/files.h"
#include "tests/support/fuse_stand_in.h"
#include "tests/support/roles.h"

namespace platform {
namespace {

// Users besides root, who need not exist: another user, and an unprivileged one that some folders
// are judged for.
constexpr uid_t THEIRS_ = 4201;
constexpr uid_t USER_ = 4202;

constexpr char JUDGE_AS_USER_[] = "judge-folders-as-user";
constexpr char FOLDERS_VARIABLE_[] = "TUVO_JUDGED_FOLDERS";

// "theirs" for a folder judged another user's, "own" for one that is not, "unjudged" where a look
// failed.
const char* Verdict(const std::string& path) {
  FolderOwner owner = FolderOwner::OWN;
  if (JudgeFolder(path, &owner)) return "unjudged";
  return owner == FolderOwner::ANOTHER_USERS ? "theirs" : "own";
}

// Judges each folder that FOLDERS_VARIABLE_ names (a path on each line) as USER_, and prints a line
// for each: the path, its verdict, and the error number that CreatePrivateFolders gives.
void JudgeAsUser() {
  ASSERT_EQ(::setgroups(0, nullptr), 0);
  ASSERT_EQ(::setresgid(USER_, USER_, USER_), 0);
  ASSERT_EQ(::setresuid(USER_, USER_, USER_), 0);
  std::istringstream paths(std::getenv(FOLDERS_VARIABLE_));
  for (std::string path; std::getline(paths, path);) {
    std::printf("%s %s %d\n", path.c_str(), Verdict(path), CreatePrivateFolders(path).value());
  }
}
const test::Role JUDGE_AS_USER_ROLE_(JUDGE_AS_USER_, &JudgeAsUser);

TEST(PrivateFileTest, EachFileIsNewAndTheOwnersAlone) {
  const test::TempFolder folder;
  std::string first, second;
  std::FILE *a, *b;
  {
    const test::NoUmask no_umask;  // However lax the host's umask is.
    a = CreatePrivateFile(folder.path(), "report-", ".txt", &first);
    b = CreatePrivateFile(folder.path(), "report-", ".txt", &second);
  }
  ASSERT_TRUE(a && b);
  std::fputs("text", a);
  std::fclose(a);
  std::fclose(b);

  EXPECT_THAT(first, testing::MatchesRegex(folder.path() + "/report-......\\.txt"));
  EXPECT_NE(first, second);
  EXPECT_EQ(test::ReadFile(first), "text");
  EXPECT_EQ(test::Permissions(first), "0600");
}

TEST(PrivateFileTest, WhatIsMadeOrWrittenIsTheOwnersAloneWhateverTheUmask) {
  const test::TempFolder folder;
  // As a lax umask let them be made: a folder of the host's, and the engine's own from before.
  for (const char* name : {"host", "store"}) ASSERT_EQ(::mkdir((folder / name).c_str(), 0777), 0);
  for (const char* name : {"LOCK", "read"}) test::WriteFile(folder / name, "");
  for (const char* name : {"host", "store", "LOCK", "read"}) {
    ASSERT_EQ(::chmod((folder / name).c_str(), 0777), 0);
  }
  {
    const test::NoUmask no_umask;
    for (const auto& [name, mode] : {std::pair{"new", File::Mode::UPDATE},
                                     {"replaced", File::Mode::REPLACE},
                                     {"appended", File::Mode::APPEND},
                                     {"LOCK", File::Mode::UPDATE},
                                     {"read", File::Mode::READ}}) {
      File file;
      EXPECT_FALSE(file.Open(folder / name, mode)) << name;
    }
    EXPECT_FALSE(CreatePrivateFolders(folder / "host/data/user"));
    EXPECT_FALSE(CreatePrivateFolders(folder / "store"));
  }

  const std::pair<const char*, const char*> expected[] = {
      {"new", "0600"},       {"replaced", "0600"},       {"appended", "0600"},
      {"LOCK", "0600"},      {"read", "0777"},           {"host", "0777"},
      {"host/data", "0700"}, {"host/data/user", "0700"}, {"store", "0700"},
  };
  for (const auto& [name, mode] : expected)
    EXPECT_EQ(test::Permissions(folder / name), mode) << name;
}

// What the engine writes to is made private only where it is the engine's own file: neither a file
// that a link leads to, nor one that has a name outside too, nor another user's.
TEST(PrivateFileTest, NoModeIsChangedThroughALinkOrASecondName) {
  const test::TempFolder folder, outside;
  const struct {
    const char* arrangement;
    File::Mode mode;
    File::Entry entry;
  } rows[] = {
      {"a second name of a file outside, as LOCK", File::Mode::UPDATE, File::Entry::OWN_FILE},
      {"a second name of a file outside, for appending", File::Mode::APPEND, File::Entry::ANY},
      {"a link to a file outside, for appending", File::Mode::APPEND, File::Entry::ANY},
      {"a link to a file outside, for updating", File::Mode::UPDATE, File::Entry::ANY},
      {"another user's file", File::Mode::UPDATE, File::Entry::ANY},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arrangement);
    const std::string target = outside / "precious";
    const std::string name = folder / "name";
    std::filesystem::remove(name);
    test::WriteFile(target, "not the engine's");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const std::string_view arrangement = row.arrangement;
    if (arrangement.starts_with("a second name")) {
      std::filesystem::create_hard_link(target, name);
    } else if (arrangement.starts_with("a link")) {
      std::filesystem::create_symlink(target, name);
    } else {
      std::filesystem::rename(target, name);
      if (::chown(name.c_str(), THEIRS_, THEIRS_) != 0) {
        GTEST_SKIP() << "Only root can give a file away.";
      }
    }
    File file;
    ASSERT_FALSE(file.Open(name, row.mode, row.entry));
    EXPECT_EQ(test::Permissions(name), "0644");
  }
}

// A file of the folder's own is opened only once it is known to be a regular file: one whose kind
// cannot be looked at fails with what happened, and one of another kind as not supported.
TEST(PrivateFileTest, OwnFileWhoseKindCannotBeLookedAtFailsWithWhatHappened) {
  const test::TempFolder folder;
  test::WriteFile(folder / "LOCK", "");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  SystemCalls failing = System();
  const struct {
    const char* name;
    int fstat_error;  // 0: it answers.
    std::errc error;
  } rows[] = {
      {"LOCK", EIO, std::errc::io_error},
      {"LOCK", ENOMEM, std::errc::not_enough_memory},
      {"fifo", 0, std::errc::not_supported},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ", " + std::strerror(row.fstat_error));
    static int fstat_error;
    fstat_error = row.fstat_error;
    failing.fstat = [](int descriptor, struct stat* status) {
      if (!fstat_error) return ::fstat(descriptor, status);
      errno = fstat_error;
      return -1;
    };
    SetSystemCalls(&failing);
    File file;
    const std::error_code error =
        file.Open(folder / row.name, File::Mode::UPDATE, File::Entry::OWN_FILE);
    SetSystemCalls(nullptr);
    EXPECT_EQ(error, row.error) << error.message();
    EXPECT_FALSE(file.is_open());
  }
}

// On a file system that keeps owners, as the test's own does, the owners of a folder and of the
// link in its place decide, whatever the folder's mode.
TEST(PrivateFolderTest, FolderIsOwnOnlyWhenNoOtherUserControlsIt) {
  const test::TempFolder folder;
  if (::chown(folder.path().c_str(), THEIRS_, THEIRS_) != 0) {
    GTEST_SKIP() << "Only root can give a folder away.";
  }
  ASSERT_EQ(::chown(folder.path().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);  // Every user may pass through.

  enum class Judge { ROOT, USER };
  struct Folder {
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  const struct Row {
    const char* arrangement;
    Judge judge;
    Folder folder;
    // The owner of a link in the folder's place, which leads to the folder; none without one.
    std::optional<uid_t> link;
    bool own;
    // The folder's permissions once CreatePrivateFolders has been asked for it.
    const char* mode_after;
  } rows[] = {
      {"root's folder", Judge::ROOT, {0, 0, 0755}, {}, true, "0700"},
      {"another user's folder", Judge::ROOT, {THEIRS_, THEIRS_, 0755}, {}, false, "0755"},
      {"another user's, closed to others",
       Judge::ROOT,
       {THEIRS_, THEIRS_, 0700},
       {},
       false,
       "0700"},
      // Root may write everywhere: only the owner tells.
      {"another user's, which root may write and nobody else read",
       Judge::ROOT,
       {THEIRS_, 0, 0730},
       {},
       false,
       "0730"},
      {"root's link to root's folder", Judge::ROOT, {0, 0, 0755}, 0, true, "0755"},
      {"another user's link to root's folder", Judge::ROOT, {0, 0, 0700}, THEIRS_, false, "0700"},
      {"root's link to another user's folder",
       Judge::ROOT,
       {THEIRS_, THEIRS_, 0700},
       0,
       false,
       "0700"},
      {"the user's folder", Judge::USER, {USER_, USER_, 0755}, {}, true, "0700"},
      // As another member's folder in a group folder is.
      {"another user's, which the user's group may write and nobody else read",
       Judge::USER,
       {THEIRS_, USER_, 02730},
       {},
       false,
       "2730"},
      {"root's, which the user may write and nobody else read",
       Judge::USER,
       {0, 0, 0733},
       {},
       false,
       "0733"},
      {"another user's, which the user's group may use",
       Judge::USER,
       {THEIRS_, USER_, 0770},
       {},
       false,
       "0770"},
      {"another user's, which others may use",
       Judge::USER,
       {THEIRS_, THEIRS_, 0707},
       {},
       false,
       "0707"},
      {"another user's, which the user may not write",
       Judge::USER,
       {THEIRS_, THEIRS_, 0700},
       {},
       false,
       "0700"},
      {"the user's link to the user's folder",
       Judge::USER,
       {USER_, USER_, 0700},
       USER_,
       true,
       "0700"},
      {"another user's link to the user's folder",
       Judge::USER,
       {USER_, USER_, 0700},
       THEIRS_,
       false,
       "0700"},
      {"the user's link to another user's folder",
       Judge::USER,
       {THEIRS_, THEIRS_, 0755},
       USER_,
       false,
       "0755"},
  };

  std::map<std::string, const Row*> judged;  // By the path that is judged.
  std::string users_folders;
  for (const Row& row : rows) {
    const std::string path = folder / std::to_string(judged.size());
    const std::string target = row.link ? path + "-target" : path;
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::chown(target.c_str(), row.folder.owner, row.folder.group), 0);
    ASSERT_EQ(::chmod(target.c_str(), row.folder.mode), 0);
    if (row.link) {
      std::filesystem::create_directory_symlink(target, path);
      ASSERT_EQ(::lchown(path.c_str(), *row.link, *row.link), 0);
    }
    judged[path] = &row;
    if (row.judge == Judge::USER) users_folders += path + "\n";
  }

  std::map<std::string, std::pair<std::string, int>> verdicts;  // Own or theirs, and an errno.
  for (const auto& [path, row] : judged) {
    if (row->judge == Judge::ROOT) {
      verdicts[path] = {Verdict(path), CreatePrivateFolders(path).value()};
    }
  }
  const std::string log = folder / "user.log";
  std::string variable = FOLDERS_VARIABLE_;
  variable.append("=").append(users_folders);
  const pid_t user = test::StartRole(JUDGE_AS_USER_, {variable}, log);
  int status = -1;
  ASSERT_EQ(::waitpid(user, &status, 0), user);
  ASSERT_EQ(status, 0) << test::ReadFile(log);
  std::istringstream lines(test::ReadFile(log));
  std::string path, verdict;
  for (int error; lines >> path >> verdict >> error;) verdicts[path] = {verdict, error};

  for (const auto& [path, row] : judged) {
    SCOPED_TRACE(row->arrangement);
    ASSERT_TRUE(verdicts.contains(path));
    EXPECT_EQ(verdicts[path].first, row->own ? "own" : "theirs");
    EXPECT_EQ(verdicts[path].second, row->own ? 0 : EACCES);
    EXPECT_EQ(test::Permissions(path), row->mode_after);
  }
}

constexpr std::optional<bool> KEPT = true, NOT_KEPT = false, KIND_TELLS_NOTHING = std::nullopt;
constexpr bool USABLE = true, UNUSABLE = false;
constexpr std::optional<uid_t> NO_LINK = std::nullopt, NONE_MADE = std::nullopt;

// What the rule knows of a folder: `made` is the owner reported for a file made in it now.
FolderFacts Facts(uid_t user, std::optional<uid_t> link, uid_t owner, std::optional<bool> kept,
                  bool usable, std::optional<uid_t> made = NONE_MADE, unsigned mode = 0700,
                  bool read_only = false) {
  return {.user = user,
          .link_owner = link,
          .owner = owner,
          .keeps_owners = kept,
          .usable = usable,
          .new_entry_owner = made,
          .mode = mode,
          .read_only = read_only,
          .no_room = false,
          .parent_owner = std::nullopt,
          .enforces_modes = true};
}

// A row of a table of judgements: what the rule knows of a folder, and what it answers.
struct Judgement {
  const char* arrangement;
  FolderFacts facts;
  FolderOwner owner;
};
void ExpectJudgements(std::span<const Judgement> rows) {
  for (const Judgement& row : rows) {
    EXPECT_EQ(JudgeFolder(row.facts), row.owner) << row.arrangement;
  }
}

// A file system that keeps no owners (vfat, exFAT, a share, each through the kernel or FUSE)
// reports the mount's owner for every entry, and its modes as the mount sets them for all.
TEST(PrivateFolderTest, WhereNoOwnersAreKeptAFolderThatTheUserMayUseIsTheirs) {
  using enum FolderOwner;
  const Judgement rows[] = {
      {"the user's folder", Facts(USER_, NO_LINK, USER_, KEPT, USABLE), OWN},
      {"another user's, open to all", Facts(USER_, NO_LINK, THEIRS_, KEPT, USABLE), ANOTHER_USERS},
      {"another user's, for root", Facts(0, NO_LINK, THEIRS_, KEPT, USABLE), ANOTHER_USERS},
      {"the user's link to another user's folder", Facts(USER_, USER_, THEIRS_, KEPT, USABLE),
       ANOTHER_USERS},
      {"another user's link to the user's folder", Facts(USER_, THEIRS_, USER_, KEPT, USABLE),
       ANOTHER_USERS},
      // Through FUSE with umask=0000, or umask=0007 and the user's group; exFAT through FUSE.
      {"reported as root's, which the user may use", Facts(USER_, NO_LINK, 0, NOT_KEPT, USABLE),
       OWN_UNGUARDED},
      {"reported as a user's, for root", Facts(0, NO_LINK, USER_, NOT_KEPT, USABLE), OWN_UNGUARDED},
      {"reported as the user's", Facts(USER_, NO_LINK, USER_, NOT_KEPT, USABLE), OWN_UNGUARDED},
      {"reported as root's, which the user may not use",
       Facts(USER_, NO_LINK, 0, NOT_KEPT, UNUSABLE), ANOTHER_USERS},
      {"a link reported as another user's", Facts(USER_, THEIRS_, USER_, NOT_KEPT, USABLE),
       ANOTHER_USERS},
  };
  ExpectJudgements(rows);
}

// Where the kind tells nothing (FUSE, NFS), only a file that the process has just made, reported
// with the owner that the folder has, shows a drive that gives one owner to all. A mount that gives
// new entries to one user (bindfs --create-for-user, NFS root_squash or all_squash) reports them
// as a third user's, and keeps the owners of the rest.
TEST(PrivateFolderTest, WhereTheKindTellsNothingOnlyANewFileOfTheFoldersOwnerShowsNoOwners) {
  using enum FolderOwner;
  constexpr uid_t NOBODY = 65534;
  const Judgement rows[] = {
      {"reported as root's, as the file made now is",
       Facts(USER_, NO_LINK, 0, KIND_TELLS_NOTHING, USABLE, 0), OWN_UNGUARDED},
      {"for root, reported as the user's, as the file made now is",
       Facts(0, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE, USER_), OWN_UNGUARDED},
      {"another user's, open to all, a file made now reported as nobody's",
       Facts(USER_, NO_LINK, THEIRS_, KIND_TELLS_NOTHING, USABLE, NOBODY), ANOTHER_USERS},
      {"for root, the user's, a file made now reported as nobody's",
       Facts(0, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE, NOBODY), ANOTHER_USERS},
      {"another user's, a file made now reported as the process's",
       Facts(USER_, NO_LINK, THEIRS_, KIND_TELLS_NOTHING, USABLE, USER_), ANOTHER_USERS},
      {"another user's, where no file could be made",
       Facts(USER_, NO_LINK, THEIRS_, KIND_TELLS_NOTHING, USABLE, NONE_MADE), ANOTHER_USERS},
      {"the user's own, private", Facts(USER_, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE), OWN},
  };
  ExpectJudgements(rows);
}

// The store makes its folder private: one still shown open to others is on a drive that keeps no
// modes, whoever it reports as the owner. A read-only drive is told apart from another user.
TEST(PrivateFolderTest, OpenModeIsUnguardedAndReadOnlyDriveIsToldApart) {
  using enum FolderOwner;
  constexpr bool READ_ONLY_DRIVE = true;
  const Judgement rows[] = {
      // FUSE with uid= the user and umask=0.
      {"the user's, shown open to all after it was made private",
       Facts(USER_, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE, NONE_MADE, 0777), OWN_UNGUARDED},
      {"the user's, shown open to the group",
       Facts(USER_, NO_LINK, USER_, KEPT, USABLE, NONE_MADE, 0750), OWN_UNGUARDED},
      // Nothing is made private through a link.
      {"the user's link to the user's folder, open to all",
       Facts(USER_, USER_, USER_, KEPT, USABLE, NONE_MADE, 0755), OWN},
      {"vfat mounted read-only, reported as root's",
       Facts(USER_, NO_LINK, 0, NOT_KEPT, UNUSABLE, NONE_MADE, 0755, READ_ONLY_DRIVE), READ_ONLY},
      {"FUSE mounted read-only, reported as root's",
       Facts(USER_, NO_LINK, 0, KIND_TELLS_NOTHING, UNUSABLE, NONE_MADE, 0777, READ_ONLY_DRIVE),
       READ_ONLY},
      {"ext4 mounted read-only, another user's",
       Facts(USER_, NO_LINK, THEIRS_, KEPT, UNUSABLE, NONE_MADE, 0777, READ_ONLY_DRIVE),
       ANOTHER_USERS},
      {"read-only, another user's link",
       Facts(USER_, THEIRS_, 0, NOT_KEPT, UNUSABLE, NONE_MADE, 0755, READ_ONLY_DRIVE),
       ANOTHER_USERS},
  };
  ExpectJudgements(rows);
}

// What the folder above shows, on the same drive, and whether the drive had room for the file.
FolderFacts Above(uid_t owner, FolderFacts facts) {
  facts.parent_owner = owner;
  return facts;
}
FolderFacts Full(FolderFacts facts) {
  facts.no_room = true;
  return facts;
}
// On a drive that does not enforce the modes that it shows, and in another user's FUSE mount.
FolderFacts Unenforced(FolderFacts facts) {
  facts.enforces_modes = false;
  return facts;
}
FolderFacts InHerMount(FolderFacts facts) {
  facts.in_another_users_mount = true;
  return facts;
}

// Where the kind tells nothing, a drive keeps no owners only where all that it shows agrees. A
// mount that looks the name up again for fstat lets another user swap the file just made for one
// of hers, and bindfs --create-for-user gives it to her: the user's data folder above, on the same
// drive, still shows the user. A mount that gives every new entry to another user would give her
// every file of the store.
TEST(PrivateFolderTest, WhereTheKindTellsNothingAllThatTheDriveShowsMustAgree) {
  using enum FolderOwner;
  constexpr uid_t NOBODY = 65534;
  const Judgement rows[] = {
      {"another user's, the file made now reported as hers, under the user's data folder",
       Above(USER_, Facts(USER_, NO_LINK, THEIRS_, KIND_TELLS_NOTHING, USABLE, THEIRS_)),
       ANOTHER_USERS},
      {"reported as root's, as the file made now and the folder above are (FAT through FUSE)",
       Above(0, Facts(USER_, NO_LINK, 0, KIND_TELLS_NOTHING, USABLE, 0)), OWN_UNGUARDED},
      {"for root, reported as the user's, as all else is (FAT through FUSE, uid= the user)",
       Above(USER_, Facts(0, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE, USER_)), OWN_UNGUARDED},
      {"reported as root's at the root of the mount, the folder above on another drive",
       Facts(USER_, NO_LINK, 0, KIND_TELLS_NOTHING, USABLE, 0), OWN_UNGUARDED},
      {"the user's own, a file made now reported as nobody's",
       Facts(USER_, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE, NOBODY), ANOTHER_USERS},
      {"the user's link to the user's folder, a file made now reported as nobody's",
       Facts(USER_, USER_, USER_, KIND_TELLS_NOTHING, USABLE, NOBODY), ANOTHER_USERS},
      {"the user's own, a file made now reported as the user's",
       Facts(USER_, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE, USER_), OWN},
      {"the user's own, under another user's folder",
       Above(THEIRS_, Facts(USER_, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE, USER_)), OWN},
      {"the user's own, read-only, where nothing is made",
       Facts(USER_, NO_LINK, USER_, KIND_TELLS_NOTHING, UNUSABLE, NONE_MADE, 0700, true), OWN},
      // A full drive has no room for the file in the folder's last free name.
      {"reported as root's, the drive full",
       Full(Above(0, Facts(USER_, NO_LINK, 0, KIND_TELLS_NOTHING, USABLE))), NO_ROOM},
      {"another user's under the user's data folder, the drive full",
       Full(Above(USER_, Facts(USER_, NO_LINK, THEIRS_, KIND_TELLS_NOTHING, USABLE))),
       ANOTHER_USERS},
      {"the user's own, the drive full",
       Full(Facts(USER_, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE)), OWN},
      {"another user's on ext4, the drive full", Full(Facts(USER_, NO_LINK, THEIRS_, KEPT, USABLE)),
       ANOTHER_USERS},
      {"reported as root's on vfat, the drive full",
       Full(Facts(USER_, NO_LINK, 0, NOT_KEPT, USABLE)), OWN_UNGUARDED},
  };
  ExpectJudgements(rows);
}

// FUSE with allow_other and without default_permissions lets every user in, and the kernel checks
// none of the modes that it shows: the folder is unguarded, whatever it shows.
TEST(PrivateFolderTest, DriveThatDoesNotEnforceItsModesIsUnguarded) {
  using enum FolderOwner;
  const Judgement rows[] = {
      {"the user's own, private",
       Unenforced(Facts(USER_, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE, USER_)), OWN_UNGUARDED},
      {"the user's link to the user's folder",
       Unenforced(Facts(USER_, USER_, USER_, KIND_TELLS_NOTHING, USABLE, USER_)), OWN_UNGUARDED},
      {"another user's, a file made now reported as the process's",
       Unenforced(Facts(USER_, NO_LINK, THEIRS_, KIND_TELLS_NOTHING, USABLE, USER_)),
       ANOTHER_USERS},
      {"the user's own, private, on a mount that checks its modes",
       Facts(USER_, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE, USER_), OWN},
  };
  ExpectJudgements(rows);
}

// A FUSE mount that another user has mounted at the folder or above it answers as she has it
// answer: the folder is hers, whatever it shows, even all that a drive without owners would.
TEST(PrivateFolderTest, FolderInAnotherUsersFuseMountIsHers) {
  using enum FolderOwner;
  const Judgement rows[] = {
      {"the user's own, private, a file made now reported as the user's",
       InHerMount(Facts(USER_, NO_LINK, USER_, KIND_TELLS_NOTHING, USABLE, USER_)), ANOTHER_USERS},
      {"the user's link to the user's folder",
       InHerMount(Facts(USER_, USER_, USER_, KIND_TELLS_NOTHING, USABLE, USER_)), ANOTHER_USERS},
      {"hers, as the file made now and the folder above are",
       InHerMount(
           Above(THEIRS_, Facts(USER_, NO_LINK, THEIRS_, KIND_TELLS_NOTHING, USABLE, THEIRS_))),
       ANOTHER_USERS},
      {"mounted read-only",
       InHerMount(Facts(USER_, NO_LINK, 0, KIND_TELLS_NOTHING, UNUSABLE, NONE_MADE, 0755, true)),
       ANOTHER_USERS},
      {"hers, as all else is, in a mount of the user's or root's",
       Above(THEIRS_, Facts(USER_, NO_LINK, THEIRS_, KIND_TELLS_NOTHING, USABLE, THEIRS_)),
       OWN_UNGUARDED},
  };
  ExpectJudgements(rows);
}

// Only a folder that is not there is the user's to make. Any other look that fails tells nothing
// of whose the folder is, and the judgement fails with its error, nothing made or changed: here at
// another user's folder, on a drive that shows every entry as hers, where each look is made. A
// check of access or a probe that the drive refuses, or has no room for, is its answer.
TEST(PrivateFolderTest, FolderThatCannotBeLookedAtIsNoOnesOwn) {
  using enum FolderOwner;
  const test::TempFolder data;
  const std::string theirs = data / "theirs";
  test::WriteFile(theirs + "/LOG", "her log");
  if (!test::GiveToAnotherUser(data.path(), theirs, THEIRS_)) {
    GTEST_SKIP() << "Only root can give a folder away.";
  }
  test::FuseStandIn drive(data.path(), 0);

  struct Row {
    test::Look look;
    const char* name;
    int error;
    // Nothing where the judgement fails with the error.
    std::optional<FolderOwner> owner;
  };
  std::vector<Row> rows;
  for (const auto& [look, name] : test::JUDGEMENT_LOOKS_) rows.push_back({look, name, EIO, {}});
  const Row more[] = {
      {test::Look::ENTRY, "the folder's entry, a component above refused", EACCES, {}},
      {test::Look::FOLDER, "the folder, its drive too full to answer", ENOSPC, {}},
      {test::Look::ENTRY, "nothing in the folder's place", ENOENT, OWN},
      {test::Look::FOLDER, "the folder, gone since its entry was seen", ENOENT, OWN},
      {test::Look::ACCESS, "the check of access, refused", EACCES, ANOTHER_USERS},
      // A kernel without user namespaces has none, and sees every user as himself.
      {test::Look::USER_ID_MAP, "no user ID map", ENOENT, ANOTHER_USERS},
      {test::Look::ACCESS, "the check of access, on a read-only drive", EROFS, READ_ONLY},
      {test::Look::PROBE_FOLDER, "the folder, refused for the probe", EACCES, ANOTHER_USERS},
      {test::Look::PROBE, "the probe, refused", EPERM, ANOTHER_USERS},
      {test::Look::PROBE, "the probe, no room for it", ENOSPC, NO_ROOM},
      {test::Look::PROBE, "the probe, over the quota", EDQUOT, NO_ROOM},
  };
  rows.insert(rows.end(), std::begin(more), std::end(more));

  FolderOwner owner = OWN;
  ASSERT_FALSE(JudgeFolder(theirs, &owner));
  EXPECT_EQ(owner, ANOTHER_USERS);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + std::strerror(row.error));
    drive.Fail(row.look, theirs, row.error);
    owner = OWN_UNGUARDED;
    const std::error_code error = JudgeFolder(theirs, &owner);
    EXPECT_TRUE(drive.failed());
    if (row.owner) {
      EXPECT_FALSE(error) << error.message();
      EXPECT_EQ(owner, *row.owner);
    } else {
      EXPECT_EQ(error, std::error_code(row.error, std::generic_category()));
      EXPECT_EQ(owner, OWN_UNGUARDED);
      drive.Fail(row.look, theirs, row.error);
      EXPECT_EQ(CreatePrivateFolders(theirs), std::error_code(row.error, std::generic_category()));
    }
    EXPECT_EQ(test::Permissions(theirs), "0777");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(theirs), {}), 1);
    EXPECT_EQ(test::ReadFile(theirs + "/LOG"), "her log");
  }
}

TEST(PrivateFileTest, MissingFolderGivesNoFile) {
  const test::TempFolder folder;
  std::string path = "untouched";
  EXPECT_EQ(CreatePrivateFile(folder / "missing", "report-", ".txt", &path), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(path, "untouched");
}

}  // namespace
}  // namespace platform
