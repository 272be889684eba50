/*
 * Rebuilds a root's records from checksums handed in by the caller instead of XORing changes into
 * the stored ones. The old root record contributes only its flags, and a failed write must leave
 * no part of the rebuild behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "syncer/core/model/changes.h"
#include "tests/syncer/core/checksum/checksum_fixture.h"

namespace syncer::test_checksum {
namespace {

using RebuildTest = ChecksumTest;

TEST_F(RebuildTest, RootKeepsOnlyTheFlagsThatAreSet) {
  const struct {
    const char* stored;
    const char* rebuilt;
  } cases[] = {
      {nullptr, "hash: 5"},
      {"hash: 3 is_guest: true deleted: false", "hash: 5 is_guest: true"},
      {"hash: 3 deleted: true", "hash: 5 deleted: true"},
  };
  for (const auto& c : cases) {
    // Clears the root that the case before rebuilt, so its flags cannot carry over.
    Delete(ChecksumRootKey(THREAD_ID_));
    if (c.stored) PutValue(ChecksumRootKey(THREAD_ID_), test::Parse<ChecksumValue>(c.stored));
    Changes changes(Changes::NETWORK);
    EXPECT_TRUE(checksum_->RebuildRootChecksums(THREAD_ID_, {proto::id::MESSAGE},
                                                {{MESSAGE_1_ID_, 5}}, {}, false, &changes));
    // The stored hash 3 is replaced, not combined: 3 ^ 5 would be 6.
    EXPECT_EQ(Text(ChecksumRootKey(THREAD_ID_)), c.rebuilt) << (c.stored ? c.stored : "none");
  }
}

TEST_F(RebuildTest, FailedWriteChangesNothing) {
  env_.set_fail(true);
  Changes changes(Changes::NETWORK);
  EXPECT_FALSE(checksum_->RebuildRootChecksums(THREAD_ID_, {proto::id::MESSAGE},
                                               {{MESSAGE_1_ID_, 5}}, {{"row", 6}}, true, &changes));
  // Lifted before the records are read back, so that they are missing because nothing was stored.
  env_.set_fail(false);
  EXPECT_TRUE(changes.leveldb_write_error());
  EXPECT_EQ(Get(ChecksumObjectKey(MESSAGE_1_ID_)), std::nullopt);
  EXPECT_EQ(Get(ChecksumRootKey(THREAD_ID_)), std::nullopt);
  EXPECT_EQ(Get(ChecksumFreshKey(THREAD_ID_)), std::nullopt);
}

}  // namespace
}  // namespace syncer::test_checksum
