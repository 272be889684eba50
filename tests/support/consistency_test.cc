/*
 * Builds a small store through the normal write path, damages it by writing to the database
 * directly, and expects IsConsistent to report the damage. The fixture opens a store in its own
 * temporary folder and writes a thread, a message in it and a dirty draft. One test checks that
 * this store passes as written. The others change a key or two behind the storage layer and look
 * for the matching words in the report.
 */
#include "tests/support/consistency.h"

#include <gtest/gtest.h>

#include "proto/syncer.pb.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"

namespace test {
namespace {

constexpr char THREAD_ID[] = "abcAA000001";
constexpr char MESSAGE_ID[] = "abcAD000001";

// The check must see each kind of damage that a faulty write path could leave.
class ConsistencyTest : public testing::Test {
 protected:
  ConsistencyTest() {
    EXPECT_TRUE(database_.Open("xyzAE000001", folder_.path(), "https://api.tuvo.invalid", false,
                               true, nullptr, nullptr));
    syncer::Thread thread;
    thread.set_id(THREAD_ID);
    thread.set_sequence(3);
    thread.set_part_checksum(0x0F);
    syncer::Message message;
    message.set_id(MESSAGE_ID);
    message.set_thread_id(THREAD_ID);
    message.set_root_id(THREAD_ID);
    message.set_sequence(4);
    message.set_part_checksum(0xF0);
    syncer::Message draft;
    draft.set_id("temp:D:draft");
    draft.set_thread_id(THREAD_ID);
    // Gives the draft its dirty marker; the thread and the message are written without one.
    draft.add_dirty(1);
    syncer::Changes changes(syncer::Changes::LOCAL);
    EXPECT_TRUE(database_.storage()->Write({&thread, &message, &draft}, &changes));
  }

  // Goes to the database below the storage layer, so that nothing kept beside the key is updated
  // along with it.
  void Put(const std::string& key, const std::string& value) {
    ASSERT_TRUE(database_.db()->Put({}, key, value).ok());
  }
  void Delete(const std::string& key) {
    syncer::db::WriteBatch batch;
    batch.Delete(key);
    ASSERT_TRUE(database_.db()->Write({}, &batch).ok());
  }

  const TempFolder folder_;
  syncer::Database database_;
};

TEST_F(ConsistencyTest, WrittenStoreIsConsistent) { EXPECT_TRUE(IsConsistent(database_)); }

TEST_F(ConsistencyTest, FindsStaleAndMissingMarkers) {
  // The message is not dirty, so its marker is stale, while the dirty draft loses the one it
  // needs. One report must list both.
  Put(syncer::DirtyKey(MESSAGE_ID), "");
  Delete(syncer::DirtyKey("temp:D:draft"));
  const testing::AssertionResult result = IsConsistent(database_);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("stale dirty marker " + std::string(MESSAGE_ID)),
            std::string::npos);
  EXPECT_NE(std::string(result.message()).find("missing dirty marker temp:D:draft"),
            std::string::npos);
}

TEST_F(ConsistencyTest, FindsIndexEntriesThatDoNotFollowTheObjects) {
  // The entry names a message that was never written.
  Put("index/Message/" + std::string(THREAD_ID) + "/x#abcAD000009", "abcAD000009");
  const testing::AssertionResult result = IsConsistent(database_);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("stale index entry"), std::string::npos);
}

TEST_F(ConsistencyTest, FindsChecksumsThatDoNotAddUp) {
  syncer::ChecksumValue group;
  group.set_hash(0xF1);  // One bit off the message's 0xF0.
  // The same sequence as the message's, so that only the hash disagrees.
  group.set_sequence(4);
  Put(syncer::ChecksumGroupKey(THREAD_ID, proto::id::MESSAGE), group.SerializeAsString());
  const testing::AssertionResult result = IsConsistent(database_);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("group checksum"), std::string::npos);
  // One altered group record must show at both levels, since the root was left as it was.
  EXPECT_NE(std::string(result.message()).find("root checksum"), std::string::npos);
}

}  // namespace
}  // namespace test
