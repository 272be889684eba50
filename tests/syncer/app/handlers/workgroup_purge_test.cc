/*
 * Purges workgroups and checks what stays in the store: the workgroup record is kept with a
 * deleted flag, and its folder loses the link to it. The failing cases show that a false result
 * does not mean that nothing was written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using testing::ElementsAre;

class WorkgroupPurgeTest : public HandlersTest {
 protected:
  bool Purge(const std::string& workgroup_id) {
    proto::handlers::PurgeWorkgroup_Request request;
    request.set_workgroup_id(workgroup_id);
    Changes changes(Changes::LOCAL);
    return Call<proto::handlers::PurgeWorkgroup_Response>(proto::handlers::PURGE_WORKGROUP, request,
                                                          &changes)
        .has_value();
  }
  // The folder id is stored as given and need not belong to a stored folder, which the second test
  // relies on.
  Workgroup StoreWorkgroup(int number, const std::string& folder_id) {
    Workgroup workgroup;
    workgroup.set_id(ServerId(proto::id::WORKGROUP, number));
    workgroup.set_folder_id(folder_id);
    EXPECT_TRUE(Write(workgroup));
    return workgroup;
  }
};

// The folder is detached here alone: the service does the same when it purges the workgroup.
TEST_F(WorkgroupPurgeTest, PurgedWorkgroupLeavesItsFolderShared) {
  Folder folder;
  folder.set_id(ServerId(proto::id::FOLDER, 1));
  folder.set_workgroup_id(ServerId(proto::id::WORKGROUP, 1));
  // A mark from an earlier change, which must survive the purge. As the list is compared whole, it
  // also shows that detaching the folder adds no mark of its own.
  folder.add_dirty(Folder::kTitleFieldNumber);
  ASSERT_TRUE(Write(folder));
  const Workgroup workgroup = StoreWorkgroup(1, folder.id());

  ASSERT_TRUE(Purge(workgroup.id()));
  const Workgroup purged = *Load<Workgroup>(workgroup.id());
  EXPECT_TRUE(purged.deleted());
  EXPECT_THAT(purged.dirty(), ElementsAre(Workgroup::kDeletedFieldNumber));
  const Folder detached = *Load<Folder>(folder.id());
  EXPECT_FALSE(detached.has_workgroup_id());
  EXPECT_TRUE(detached.is_root_shared_folder());
  EXPECT_THAT(detached.dirty(), ElementsAre(Folder::kTitleFieldNumber));
  EXPECT_TRUE(test::IsConsistent(db_));
}

// The deletion is a write of its own, and stays when the folder cannot be read.
TEST_F(WorkgroupPurgeTest, WorkgroupWithoutItsFolderIsStillDeleted) {
  // Folder 9 is not stored, so the purge reports failure after it has already marked the workgroup
  // as deleted.
  const Workgroup workgroup = StoreWorkgroup(1, ServerId(proto::id::FOLDER, 9));
  EXPECT_FALSE(Purge(workgroup.id()));
  EXPECT_TRUE(Load<Workgroup>(workgroup.id())->deleted());
  EXPECT_FALSE(Purge(ServerId(proto::id::WORKGROUP, 2)));
}

}  // namespace
}  // namespace syncer
