#include "syncer/core/types/folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using test::Id;
using test::IdIf;
using test::KindStore;
using test::Object;
using test::ReportedLists;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string FOLDER_ = Id(proto::id::FOLDER, 1);
const std::string OTHER_FOLDER_ = Id(proto::id::FOLDER, 2);
const std::string THREAD_ = Id(proto::id::THREAD, 1);

TEST(FolderTypeTest, ClassSharingAndAccessDecideTheLists) {
  const struct {
    const char* fields;
    bool shared, by_affinity;
  } cases[] = {
      {"folder_class: STANDARD", false, true},
      {"deleted: true", false, true},  // Deleted folders stay listed.
      {"is_root_shared_folder: true", true, true},
      {"is_root_shared_folder: true folder_class: DESKTOP", true, false},
      {"is_root_shared_folder: true folder_class: ARCHIVE", true, false},
      {"is_root_shared_folder: true inaccessible: true", false, false},
  };
  for (const auto& c : cases) {
    KindStore store;
    // Over a copy that is in both lists, so that the stored copy's entries must go.
    store.Write(Folder(), Object<syncer::Folder>(proto::id::FOLDER, 1,
                                                 "is_root_shared_folder: true affinity: 1"));
    store.Write(Folder(), Object<syncer::Folder>(proto::id::FOLDER, 1, c.fields));
    EXPECT_EQ(store.List("Folder/standard/shared"), IdIf(c.shared, FOLDER_)) << c.fields;
    EXPECT_EQ(store.List("Folder/affinity"), IdIf(c.by_affinity, FOLDER_)) << c.fields;
  }
}

TEST(FolderTypeTest, FoldersAreListedByAffinityLargestFirstThenById) {
  KindStore store;
  const char* affinities[] = {"affinity: 0.5", "affinity: -1", "affinity: 2", "affinity: 0.5"};
  for (int n = 0; n < 4; ++n) {
    store.Write(Folder(), Object<syncer::Folder>(proto::id::FOLDER, n, affinities[n]));
  }
  EXPECT_THAT(store.List("Folder/affinity"),
              ElementsAre(Id(proto::id::FOLDER, 2), Id(proto::id::FOLDER, 0),
                          Id(proto::id::FOLDER, 3), Id(proto::id::FOLDER, 1)));
}

TEST(FolderTypeTest, MembersAndInvitationsLeaveWhenGone) {
  const struct {
    bool invitation;
    const char* fields;
    bool listed;
  } cases[] = {
      {false, "level: MEMBER", true},       {false, "level: REMOVED", false},
      {false, "disabled: true", false},     {false, "deleted: true", false},
      {true, "level: PENDING", true},       {true, "level: JOINED", false},
      {true, "level: REMOVED", false},      {true, "deleted: true", false},
  };
  const std::string fields = "folder_id: '" + FOLDER_ + "' ";
  for (const auto& c : cases) {
    KindStore store;
    if (c.invitation) {
      const InvitedFolderMember handler;
      const std::string id = Id(proto::id::INVITED_FOLDER_MEMBER, 1);
      store.Write(handler, Object<syncer::InvitedFolderMember>(proto::id::INVITED_FOLDER_MEMBER,
                                                               1, fields));
      store.Write(handler, Object<syncer::InvitedFolderMember>(proto::id::INVITED_FOLDER_MEMBER,
                                                               1, fields + c.fields));
      EXPECT_EQ(store.List("InvitedFolderMember/" + FOLDER_), IdIf(c.listed, id)) << c.fields;
    } else {
      const FolderMember handler;
      const std::string id = Id(proto::id::FOLDER_MEMBER, 1);
      store.Write(handler, Object<syncer::FolderMember>(proto::id::FOLDER_MEMBER, 1, fields));
      store.Write(handler,
                  Object<syncer::FolderMember>(proto::id::FOLDER_MEMBER, 1, fields + c.fields));
      EXPECT_EQ(store.List("FolderMember/" + FOLDER_), IdIf(c.listed, id)) << c.fields;
    }
  }
}

TEST(FolderTypeTest, MembersReportTheirFolderListEvenWhenGone) {
  const std::string fields = "folder_id: '" + FOLDER_ + "' deleted: true level: REMOVED";
  EXPECT_THAT(ReportedLists(FolderMember(), Object<syncer::FolderMember>(
                                                proto::id::FOLDER_MEMBER, 1, fields)),
              ElementsAre("FolderMember/" + FOLDER_));
  EXPECT_THAT(ReportedLists(InvitedFolderMember(), Object<syncer::InvitedFolderMember>(
                                                       proto::id::INVITED_FOLDER_MEMBER, 1, fields)),
              ElementsAre("InvitedFolderMember/" + FOLDER_));
}

TEST(FolderTypeTest, FolderObjectsAreListedLargestPositionFirst) {
  KindStore store;
  const FolderObject handler;
  const auto placed = [&](int n, const std::string& extra) {
    return Object<syncer::FolderObject>(
        proto::id::FOLDER_OBJECT, n,
        "folder_id: '" + FOLDER_ + "' object_id: '" + THREAD_ + "' " + extra);
  };
  store.Write(handler, placed(1, "position: 'b'"));
  store.Write(handler, placed(2, "position: 'bc'"));
  store.Write(handler, placed(3, "position: 'c'"));
  store.Write(handler, placed(4, ""));  // No place: in the folder, but not arranged.
  store.Write(handler, placed(5, "position: 'd' deleted: true"));

  const auto object = [](int n) { return Id(proto::id::FOLDER_OBJECT, n); };
  EXPECT_THAT(store.List("FolderObject/folder/" + FOLDER_),
              ElementsAre(object(3), object(2), object(1)));
  EXPECT_THAT(store.List("FolderObject/object/" + THREAD_),
              ElementsAre(object(1), object(2), object(3), object(4)));
  EXPECT_THAT(ReportedLists(handler, placed(4, "deleted: true")),
              ElementsAre("FolderObject/folder/" + FOLDER_, "FolderObject/object/" + THREAD_));
}

TEST(FolderTypeTest, MovedFolderObjectLeavesItsOldFolder) {
  KindStore store;
  const std::string thread = "object_id: '" + THREAD_ + "' position: 'b' folder_id: ";
  store.Write(FolderObject(),
              Object<syncer::FolderObject>(proto::id::FOLDER_OBJECT, 1, thread + "'" + FOLDER_ + "'"));
  store.Write(FolderObject(), Object<syncer::FolderObject>(proto::id::FOLDER_OBJECT, 1,
                                                           thread + "'" + OTHER_FOLDER_ + "'"));
  EXPECT_THAT(store.List("FolderObject/folder/" + FOLDER_), IsEmpty());
  EXPECT_THAT(store.List("FolderObject/folder/" + OTHER_FOLDER_),
              ElementsAre(Id(proto::id::FOLDER_OBJECT, 1)));
  EXPECT_THAT(store.List("FolderObject/object/" + THREAD_),
              ElementsAre(Id(proto::id::FOLDER_OBJECT, 1)));
}

}  // namespace
}  // namespace syncer::types
