#include "platform/mount_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
namespace {

using testing::ElementsAre;

TEST(MountTableTest, LineGivesItsFieldsWithTheirEscapesUndone) {
  const std::optional<Mount> mount = ParseMountLine(
      "61 29 0:52 /photos /media/ada/usb\\040stick\\012two\\134three rw,nosuid,relatime shared:33 "
      "master:2 - fuseblk /dev/sdb\\0401 rw,user_id=0,group_id=0,allow_other,blksize=4096\n");
  ASSERT_TRUE(mount);
  EXPECT_EQ(mount->id, 61u);
  EXPECT_EQ(mount->parent, 29u);
  EXPECT_EQ(mount->major, 0u);
  EXPECT_EQ(mount->minor, 52u);
  EXPECT_EQ(mount->root, "/photos");
  EXPECT_EQ(mount->mount_point, "/media/ada/usb stick\ntwo\\three");
  EXPECT_THAT(mount->mount_options, ElementsAre("rw", "nosuid", "relatime"));
  EXPECT_EQ(mount->type, "fuseblk");
  EXPECT_EQ(mount->source, "/dev/sdb 1");
  EXPECT_THAT(mount->super_options,
              ElementsAre("rw", "user_id=0", "group_id=0", "allow_other", "blksize=4096"));

  // No optional fields, a large device number, and an option with a comma of its own.
  const std::optional<Mount> plain =
      ParseMountLine("36 35 259:1048575 / /home rw - ext4 /dev/nvme0n1p2 rw,opt=a\\054b");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->major, 259u);
  EXPECT_EQ(plain->minor, 1048575u);
  EXPECT_EQ(plain->mount_point, "/home");
  EXPECT_EQ(plain->type, "ext4");
  EXPECT_THAT(plain->super_options, ElementsAre("rw", "opt=a,b"));

  // A backslash that begins no escape stays as it is.
  const std::optional<Mount> odd = ParseMountLine("1 2 0:3 / /a\\b\\09 rw - tmpfs x\\ rw");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->mount_point, "/a\\b\\09");
  EXPECT_EQ(odd->source, "x\\");
}

TEST(MountTableTest, WhatIsNoLineGivesNothing) {
  for (const char* line : {
           "",
           "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 ext3 /dev/root rw",  // No "-".
           "36 35 98:0 /mnt1 /mnt2 rw - ext3",                              // No source.
           "36 35 98 /mnt1 /mnt2 rw - ext3 /dev/root rw",                   // No minor number.
           "36 35 98:x /mnt1 /mnt2 rw - ext3 /dev/root rw",
           "a 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw",
           "36 35 98:0 - ext3 /dev/root rw",  // Too few fields before "-".
       }) {
    EXPECT_EQ(ParseMountLine(line), std::nullopt) << line;
  }
}

TEST(MountTableTest, OnlyFuseThatLetsAllInAndChecksNoModeShowsModesThatItDoesNotEnforce) {
  const struct {
    const char* line;
    bool unenforced;
  } rows[] = {
      {"61 29 0:52 / /media/fat rw - fuseblk /dev/sdb1 rw,user_id=0,group_id=0,allow_other", true},
      {"62 29 0:53 / /bound rw - fuse.bindfs /srv rw,user_id=0,group_id=0,allow_other", true},
      {"63 29 0:54 / /bound rw - fuse.bindfs /srv "
       "rw,user_id=0,group_id=0,default_permissions,allow_other",
       false},
      {"64 29 0:55 / /remote rw - fuse.sshfs ada@host:/ rw,user_id=1000,group_id=1000", false},
      // Such options name nothing of the kind on another file system.
      {"65 29 0:56 / /share rw - nfs server:/share rw,allow_other", false},
  };
  for (const auto& row : rows) {
    const std::optional<Mount> mount = ParseMountLine(row.line);
    ASSERT_TRUE(mount) << row.line;
    EXPECT_EQ(ShowsModesThatItDoesNotEnforce(*mount), row.unenforced) << row.line;
  }
}

// The mounts of a shared data folder: another user's bindfs in it, and the user's own sshfs in the
// store's place inside hers.
constexpr char SHARED_[] =
    "1 0 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "40 1 0:50 / /home/ada/shared rw,nosuid,nodev - fuse.bindfs /home/bea/mine "
    "rw,user_id=4201,group_id=4201,allow_other\n"
    "41 40 0:51 / /home/ada/shared/ada.2.0 rw,nosuid,nodev - fuse.sshfs ada@host: "
    "rw,user_id=4202,group_id=4202\n"
    "42 1 0:52 / /media/usb rw - fuseblk /dev/sdb1 rw,user_id=0,group_id=0,allow_other\n"
    // Mounts that name each other as parents, as no kernel lists them.
    "50 51 0:60 / /a rw - tmpfs a rw\n"
    "51 50 0:61 / /b rw - tmpfs b rw\n";

std::vector<Mount> Table(std::string_view text) {
  std::vector<Mount> table;
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;
       text.remove_prefix(end + 1)) {
    std::optional<Mount> mount = ParseMountLine(text.substr(0, end + 1));
    EXPECT_TRUE(mount) << text.substr(0, end);
    if (mount) table.push_back(std::move(*mount));
  }
  return table;
}

std::vector<unsigned> Ids(const std::vector<Mount>& mounts) {
  std::vector<unsigned> ids;
  for (const Mount& mount : mounts) ids.push_back(mount.id);
  return ids;
}

TEST(MountTableTest, MountsHoldingADeviceGoUpToTheRoot) {
  const std::vector<Mount> table = Table(SHARED_);
  EXPECT_THAT(Ids(MountsHolding(table, ::makedev(0, 51))), ElementsAre(41, 40, 1));
  EXPECT_THAT(Ids(MountsHolding(table, ::makedev(0, 52))), ElementsAre(42, 1));
  EXPECT_THAT(Ids(MountsHolding(table, ::makedev(254, 0))), ElementsAre(1));
  EXPECT_THAT(Ids(MountsHolding(table, ::makedev(0, 60))), ElementsAre(50, 51));
  EXPECT_THAT(MountsHolding(table, ::makedev(0, 99)), testing::IsEmpty());
}

// Whoever may write a folder may mount FUSE there, and the program behind it answers for every
// file: a mount of another user's is hers, whatever it shows. Its user_id= is the mounter as the
// namespace that made the mount sees him, and is judged as this process's namespace sees him.
TEST(MountTableTest, FuseOfAUserWhoIsNeitherTheUserNorRootIsAnotherUsers) {
  constexpr uid_t USER = 4202;
  // The initial namespace; those that `unshare -Ur` and `unshare -Uc` make for the user; and a
  // rootless container's, which maps him to root and 65536 IDs of his beside.
  const std::vector<UserIdRange> initial = {{0, 0, 4294967295u}};
  const std::vector<UserIdRange> root_is_user = {{0, USER, 1}};
  const std::vector<UserIdRange> user_is_user = {{USER, USER, 1}};
  const std::vector<UserIdRange> container = {{0, USER, 1}, {1, 100000, 65536}};
  const struct {
    const char* line;
    uid_t user;
    const std::vector<UserIdRange>& map;
    bool theirs;
  } rows[] = {
      {"40 1 0:50 / /s rw - fuse.bindfs /m rw,user_id=4201,group_id=4201,allow_other", USER,
       initial, true},
      {"40 1 0:50 / /s rw - fuse.bindfs /m rw,user_id=4201,group_id=4202", USER, initial, true},
      {"41 1 0:51 / /s rw - fuse.sshfs a@h: rw,user_id=4202,group_id=4202", USER, initial, false},
      {"42 1 0:52 / /s rw - fuseblk /dev/sdb1 rw,user_id=0,group_id=0,allow_other", USER, initial,
       false},
      {"43 1 0:53 / /s rw - fuse /dev/fuse rw,user_id=0,group_id=0", USER, initial, false},
      // For root, the user is another user.
      {"41 1 0:51 / /s rw - fuse.sshfs a@h: rw,user_id=4202,group_id=4202", 0, initial, true},
      // One that does not say who mounted it may be anyone's.
      {"44 1 0:54 / /s rw - fuse.odd x rw,allow_other", USER, initial, true},
      {"44 1 0:54 / /s rw - fuse.odd x rw,user_id=,group_id=0", USER, initial, true},
      {"44 1 0:54 / /s rw - fuse.odd x rw,user_id=42x,group_id=0", USER, initial, true},
      // Such an option names nothing of the kind on another file system.
      {"45 1 0:55 / /s rw - nfs server:/share rw,user_id=4201", USER, initial, false},
      {"46 1 0:56 / /s rw - ext4 /dev/sdc1 rw", USER, initial, false},
      // Mounted outside a namespace in which the user is root: his own drive is his there, hers
      // stays hers, and one of a mounter whom the map makes no one there is another user's.
      {"41 1 0:51 / /s rw - fuse.sshfs a@h: rw,user_id=4202,group_id=4202", 0, root_is_user, false},
      {"40 1 0:50 / /s rw - fuse.bindfs /m rw,user_id=4201,group_id=4201,allow_other", 0,
       root_is_user, true},
      {"47 1 0:57 / /s rw - fuse.odd x rw,user_id=65534,group_id=65534", 0, root_is_user, true},
      // Root's, whichever namespace made it: one above, or this one, whose root mounts FUSE there.
      {"42 1 0:52 / /s rw - fuseblk /dev/sdb1 rw,user_id=0,group_id=0,allow_other", 0, root_is_user,
       false},
      // A namespace in which the user is himself.
      {"41 1 0:51 / /s rw - fuse.sshfs a@h: rw,user_id=4202,group_id=4202", USER, user_is_user,
       false},
      {"40 1 0:50 / /s rw - fuse.bindfs /m rw,user_id=4201,group_id=4201,allow_other", USER,
       user_is_user, true},
      // In the container, a user whose number is hers outside is not she, and the user outside is
      // the container's root; an ID of the user's beside is the one that it maps to.
      {"40 1 0:50 / /s rw - fuse.bindfs /m rw,user_id=4201,group_id=4201,allow_other", 4201,
       container, true},
      {"41 1 0:51 / /s rw - fuse.sshfs a@h: rw,user_id=4202,group_id=4202", 4201, container, false},
      {"48 1 0:58 / /s rw - fuse.sshfs a@h: rw,user_id=100005,group_id=100005", 6, container,
       false},
      {"48 1 0:58 / /s rw - fuse.sshfs a@h: rw,user_id=100005,group_id=100005", 5, container, true},
  };
  for (const auto& row : rows) {
    const std::optional<Mount> mount = ParseMountLine(row.line);
    ASSERT_TRUE(mount) << row.line;
    EXPECT_EQ(IsAnotherUsersFuse(*mount, row.user, row.map), row.theirs)
        << row.line << " for " << row.user << " in a namespace of " << row.map.size() << " ranges";
  }
}

TEST(MountTableTest, MountOfADeviceIsFoundInTheTable) {
  struct stat proc;
  ASSERT_EQ(::stat("/proc", &proc), 0);
  std::vector<Mount> table;
  ASSERT_FALSE(ReadMountTable(&table));
  const std::vector<Mount> holding = MountsHolding(table, proc.st_dev);
  ASSERT_FALSE(holding.empty());
  EXPECT_EQ(holding.front().type, "proc");
  EXPECT_EQ(holding.front().mount_point, "/proc");
  EXPECT_EQ(holding.back().mount_point, "/");
}

}  // namespace
}  // namespace platform
