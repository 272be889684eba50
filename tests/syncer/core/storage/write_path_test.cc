/*
 * Follows objects through Storage's write path: what lands in the store beside an object, when a
 * save is asked for, and what a failure or an unusable object leaves behind. Simple cases call
 * Write, which takes care of the batch and the commit. Others do it in steps, as the merge of a
 * response would: take the lock, open a batch and a WriteState on it, add to the batch, then
 * commit it. The last test needs no store and covers the functions that move field numbers between
 * the dirty and pending lists.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "syncer/core/base/clock.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/model/type.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace syncer::testing_storage {
namespace {

using WritePathTest = StorageTest;

// An 11-byte server id: a 9-byte prefix and two digits.
std::string ServerId(const char* prefix, int n) {
  // Holds for n from 0 to 99, so 7 gives "07" and 13 gives "13"; a third digit would make the id
  // too long.
  return prefix + std::string(n < 10 ? "0" : "") + std::to_string(n);
}

// The lists hold the field numbers of Thread. By default both are empty, which makes a clean copy.
Thread MakeThread(const std::string& id, std::vector<int> dirty = {},
                  std::vector<int> pending = {}) {
  Thread thread;
  thread.set_id(id);
  thread.set_sequence(3);
  thread.set_part_checksum(0x55);
  for (const int number : dirty) thread.add_dirty(number);
  for (const int number : pending) thread.add_pending(number);
  return thread;
}

TEST_F(WritePathTest, MarkersAndChecksumsFollowWhatIsLeftToSave) {
  // A marker stays while either list has an entry. A checksum needs both lists to be empty and an
  // id from the server, so the clean thread with a temporary id gets neither.
  const struct {
    const char* label;
    const char* id;
    std::vector<int> dirty, pending;
    bool marker, checksum;
  } cases[] = {
      {"clean", "abcAA000001", {}, {}, false, true},
      {"dirty", "abcAA000002", {Thread::kSequenceFieldNumber}, {}, true, false},
      {"pending only", "abcAA000003", {}, {Thread::kSequenceFieldNumber}, true, false},
      {"clean, temporary id", "temp:Aabc0004", {}, {}, false, false},
  };
  for (const auto& c : cases) {
    PutRaw(DirtyKey(c.id), "");  // A marker from an earlier write, which a clean copy ends.
    const Thread thread = MakeThread(c.id, c.dirty, c.pending);
    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(storage_.Write(thread, &changes)) << c.label;

    // The stored bytes are the whole message, with its dirty and pending lists.
    EXPECT_EQ(Raw(ObjectKey(c.id)), thread.SerializePartialAsString()) << c.label;
    EXPECT_EQ(Raw(DirtyKey(c.id)).has_value(), c.marker) << c.label;
    EXPECT_EQ(Raw(ChecksumObjectKey(c.id)).has_value(), c.checksum) << c.label;
    EXPECT_TRUE(changes.ids().contains(c.id)) << c.label;
  }
}

TEST_F(WritePathTest, ServerIdTakesOverTheTemporaryCopy) {
  const Thread temporary = MakeThread("temp:Aabc0001", {Thread::kSequenceFieldNumber});
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(storage_.Write(temporary, &changes));

  Thread named = MakeThread("abcAA000001");
  // This links the two copies: it names the temporary id that the server's id replaces.
  named.set_temp_id(temporary.id());
  {
    // As the merge of a save response does it: the stored copy is the temporary one.
    const Storage::ScopedLock lock(&storage_);
    db::WriteBatch batch;
    // The state points to the batch and is declared after it, so it ends first, and the lock is
    // released last.
    const Storage::WriteState state(&storage_, &batch);
    const std::unique_ptr<Type> handler = Type::ForMessage(named);
    storage_.OverwriteExisting(*handler, named, temporary, &batch, &changes);
    storage_.WriteObject(*handler, named, &batch, &changes);
    // The two calls above only fill the batch. One commit makes the removal of the old copy and
    // the arrival of the new one visible together.
    ASSERT_TRUE(db_->Write({}, &batch).ok());
  }

  EXPECT_FALSE(Raw(ObjectKey(temporary.id())));
  EXPECT_FALSE(Raw(DirtyKey(temporary.id())));
  EXPECT_EQ(Raw(TempIdKey(temporary.id())), named.id());
  EXPECT_FALSE(storage_.Load<Thread>(temporary.id()));
  // With the flag set, Load follows the record from the temporary id to the new one; the call
  // above without it finds nothing.
  const std::optional<Thread> found = storage_.Load<Thread>(temporary.id(), true);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id(), named.id());
}

TEST_F(WritePathTest, MinorSectionEditsWaitForTheLastSaveToSettle) {
  // The clock stands still, so the time since the last save does not grow during the test and the
  // delays can be compared exactly.
  const test::ManualClock clock;
  const std::string shared_root = "abcAA0000S1";  // Someone else is active in it.
  const std::string quiet_root = "abcAA0000Q1";
  google::protobuf::RepeatedPtrField<Session> sessions;
  Session* session = sessions.Add();
  // Another user than the fixture's own, so that the session counts as activity elsewhere.
  session->set_user_id("abcAI000002");
  session->set_session_id("their window");
  session->set_active(true);
  session->set_thread_id(shared_root);
  // The session takes milliseconds while timestamp() gives microseconds.
  session->set_now(timestamp() / 1000);
  Changes presence_changes(Changes::NETWORK);
  presence_.Apply(sessions, {}, &presence_changes);
  ASSERT_TRUE(presence_.IsActiveElsewhere(shared_root));

  const int content = Section::kContentFieldNumber;
  const int local_sequence = Section::kLocalSequenceFieldNumber;
  const int document_id = Section::kDocumentIdFieldNumber;
  // A minor edit waits until 10 s after the last save, or 3 s when someone else is active in the
  // root: 4 s after, that leaves 6 s in a quiet root and nothing in a shared one, where 2 s after
  // leaves 1 s. The delay never drops below 0, as 12 s after shows. An edit of the document id, or
  // a dirty thread in the same write, asks for a save at once.
  const struct {
    const char* label;
    std::vector<int> dirty;
    std::string root;
    int seconds_since_save;  // -1: no save response yet
    bool with_dirty_thread;
    double delay;
  } cases[] = {
      {"minor, 4 s after", {content, local_sequence}, quiet_root, 4, false, 6},
      {"minor, shared, 4 s after", {content, local_sequence}, shared_root, 4, false, 0},
      {"minor, shared, 2 s after", {content, local_sequence}, shared_root, 2, false, 1},
      {"minor, 12 s after", {content}, quiet_root, 12, false, 0},
      {"minor, no save yet", {content}, quiet_root, -1, false, 0},
      {"not minor", {content, document_id}, quiet_root, 4, false, 0},
      {"minor, with a dirty thread", {content}, quiet_root, 4, true, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A time of 0 stands for no save yet, and then there is nothing to wait for.
    storage_.set_last_save_payloads_usec(
        c.seconds_since_save < 0 ? 0 : timestamp() - c.seconds_since_save * 1'000'000LL);
    Section section;
    // The counter goes up twice in each round, so no case meets an object that an earlier one has
    // stored.
    section.set_id(ServerId("abcAC0000", n++));
    section.set_root_id(c.root);
    for (const int number : c.dirty) section.add_dirty(number);
    const Thread thread = MakeThread(ServerId("abcAA0000", n++), {Thread::kSequenceFieldNumber});
    std::vector<const Storage::Message*> objects = {&section};
    // The thread goes in front, so a check that looked only at the last object would miss it.
    if (c.with_dirty_thread) objects.insert(objects.begin(), &thread);

    delegate_.saves.clear();
    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(storage_.Write(objects, &changes)) << c.label;
    // One request for each write, even when both of its objects are dirty.
    ASSERT_EQ(delegate_.saves.size(), 1u) << c.label;
    EXPECT_DOUBLE_EQ(delegate_.saves[0], c.delay) << c.label;
  }
}

TEST_F(WritePathTest, OnlyDirtyObjectsAskForASave) {
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(storage_.Write(MakeThread("abcAA000001"), &changes));
  // Pending fields alone keep a marker in the store but do not ask for another save.
  ASSERT_TRUE(storage_.Write(MakeThread("abcAA000002", {}, {3}), &changes));
  EXPECT_TRUE(delegate_.saves.empty());

  storage_.set_network_delegate(nullptr);
  // The thread is dirty and would ask for a save, so this write reaches the point where the
  // delegate is missing and still succeeds.
  EXPECT_TRUE(storage_.Write(MakeThread("abcAA000003", {3}), &changes));
  EXPECT_TRUE(delegate_.saves.empty());
}

TEST_F(WritePathTest, FailedBatchLeavesTheStoreAsItWas) {
  const test::LogCapture log;
  const Thread thread = MakeThread("abcAA000001", {3});
  Changes changes(Changes::LOCAL);
  env_.fail_writes = true;
  EXPECT_FALSE(storage_.Write(thread, &changes));
  env_.fail_writes = false;

  EXPECT_TRUE(changes.leveldb_write_error());
  ASSERT_EQ(delegate_.metrics.size(), 1u);
  EXPECT_EQ(delegate_.metrics[0].first, "leveldb_write_error");
  EXPECT_TRUE(delegate_.metrics[0].second.contains("error_message"));
  // The thread is dirty, but a save is asked for only once the write has succeeded.
  EXPECT_TRUE(delegate_.saves.empty());
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_TRUE(log.Errors()[0].starts_with("DB write error: ")) << log.Errors()[0];
  EXPECT_FALSE(Raw(ObjectKey(thread.id())));
  EXPECT_FALSE(Raw(DirtyKey(thread.id())));

  // The write ended cleanly: the next one goes through.
  EXPECT_EQ(storage_.write_state(), nullptr);
  Changes later(Changes::LOCAL);
  EXPECT_TRUE(storage_.Write(thread, &later));
  EXPECT_TRUE(Raw(ObjectKey(thread.id())));
}

TEST_F(WritePathTest, ObjectsThatCannotBeStoredAreSkippedAndTheRestIsWritten) {
  const test::LogCapture log;
  const Thread of_another_kind = MakeThread("abcAD000001");  // A message's id.
  const Thread navigation = MakeThread("navigation:abcdef");
  const Thread no_kind = MakeThread("abc");
  const Thread kept = MakeThread("abcAA000001");
  Changes changes(Changes::LOCAL);
  // The three unusable objects come first, so the last one is stored only if the loop goes on past
  // them. Skipping does not turn the result into a failure: each leaves an error in the log and is
  // kept out of the changes.
  ASSERT_TRUE(storage_.Write({&of_another_kind, &navigation, &no_kind, &kept}, &changes));

  EXPECT_EQ(Keys("object/"), std::vector<std::string>{ObjectKey(kept.id())});
  EXPECT_EQ(log.Errors().size(), 3u);
  EXPECT_EQ(changes.ids(), std::set<std::string>{kept.id()});
}

TEST_F(WritePathTest, ReadIntoAnotherKindsClassFindsNothing) {
  syncer::Message message;
  message.set_id("abcAD000001");
  PutRaw(ObjectKey(message.id()), message);
  // Protobuf can often parse the bytes of one message class as another without an error, so the
  // kind has to be checked and not just the parse.
  EXPECT_FALSE(storage_.Load<Thread>(message.id()));
  EXPECT_TRUE(storage_.Load<syncer::Message>(message.id()));
}

TEST_F(WritePathTest, PointReadsInsideAWriteSeeItsBatchOnTheWritingThreadOnly) {
  const Thread stored = MakeThread("abcAA000001");
  // This one is committed before the batch exists, so the batch and the store disagree about it as
  // soon as the batch deletes it.
  PutRaw(ObjectKey(stored.id()), stored);
  const Thread added = MakeThread("abcAA000002");
  const Thread temporary = MakeThread("temp:Aabc0003");
  CellChunk chunk;
  chunk.add_rows()->set_row_id("abcAC000009");

  const Storage::ScopedLock lock(&storage_);
  db::WriteBatch batch;
  // From here on, point reads on this thread look into the batch first. The batch is never
  // written, so the store itself does not change.
  const Storage::WriteState state(&storage_, &batch);
  batch.Delete(ObjectKey(stored.id()));
  batch.Put(ObjectKey(added.id()), added.SerializePartialAsString());
  batch.Put(ObjectKey(temporary.id()), temporary.SerializePartialAsString());
  batch.Put(ChunkKey(stored.id(), "abcAC000009"), chunk.SerializePartialAsString());

  // What each of the reads finds: stored, added, temporary, chunk.
  const auto reads = [&] {
    CellChunk read_chunk;
    return std::vector<bool>{
        storage_.Load<Thread>(stored.id()).has_value(),
        storage_.Load<Thread>(added.id()).has_value(),
        storage_.HasTempObject(temporary.id()),
        storage_.ReadChunk(&read_chunk, false, stored.id(), "abcAC000009"),
    };
  };
  // The deletion hides the stored thread, and the other three are found although only the batch
  // has them.
  EXPECT_EQ(reads(), (std::vector<bool>{false, true, true, true}));
  std::vector<bool> elsewhere;
  // The lock is held until the join returns, so these reads must not wait for it or the test would
  // hang. They see just what is committed.
  std::thread([&] { elsewhere = reads(); }).join();
  EXPECT_EQ(elsewhere, (std::vector<bool>{true, false, false, false}));
}

// One write at a time: a second write state while one is open is a broken invariant.
TEST_F(WritePathTest, NestedWriteIsABrokenInvariant) {
  // The statement runs in a child process, so the state it opens and the abort do not touch this
  // test's own storage. Both states live in one block, which keeps the first open when the second
  // is made.
  EXPECT_DEATH(
      {
        db::WriteBatch outer;
        db::WriteBatch inner;
        const Storage::WriteState first(&storage_, &outer);
        const Storage::WriteState second(&storage_, &inner);
      },
      "CHECK failed: storage_->write_state_ == NULL");
}

TEST_F(WritePathTest, TemporaryIdIsReplacedOnlyInLiveDirtyObjects) {
  const std::string old_id = "temp:Bdoc0001";
  const std::string new_id = "abcAB000001";
  const auto dirty_section = [](const std::string& id, const std::string& document_id) {
    Section section;
    section.set_id(id);
    section.set_document_id(document_id);
    section.add_dirty(Section::kDocumentIdFieldNumber);
    return section;
  };
  // The three sections are dirty and so have markers. One refers to the old id, one to a different
  // document, and one refers to the old id but is about to be deleted.
  const Section refers = dirty_section("temp:Csec0001", old_id);
  const Section other = dirty_section("temp:Csec0002", "temp:Bdoc0002");
  const Section deleted = dirty_section("temp:Csec0003", old_id);
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(storage_.Write({&refers, &other, &deleted}, &changes));

  {
    const Storage::ScopedLock lock(&storage_);
    db::WriteBatch batch;
    const Storage::WriteState state(&storage_, &batch);
    // Its marker is still in the store, so the replacement can come across it. Reading the stored
    // copy instead of the batch would put the object back after its deletion, and the later entry
    // of a batch wins.
    batch.Delete(ObjectKey(deleted.id()));  // Gone in this very write.
    storage_.ReplaceTempIdInDirtyObjects(&batch, old_id, new_id, {proto::id::SECTION},
                                         {"document_id"});
    ASSERT_TRUE(db_->Write({}, &batch).ok());
  }

  // The new id is in the stored object, so the replacement went into the same batch.
  EXPECT_EQ(storage_.Load<Section>(refers.id())->document_id(), new_id);
  EXPECT_EQ(storage_.Load<Section>(other.id())->document_id(), other.document_id());
  EXPECT_FALSE(storage_.Load<Section>(deleted.id()));
}

TEST_F(WritePathTest, ForcedResyncInvalidatesTheChecksumsThatTheFilterPicks) {
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(storage_.Write(MakeThread("abcAA000001"), &changes));
  ASSERT_TRUE(storage_.Write(MakeThread("abcAA000002"), &changes));
  // The filter gets the base class; the cast holds because only objects of the kind THREAD are
  // asked for.
  ASSERT_TRUE(storage_.ForceResyncObjects(proto::id::THREAD, [](const Storage::Message& object) {
    return static_cast<const Thread&>(object).id() == "abcAA000002";
  }));
  EXPECT_EQ(storage_.Load<Thread>("abcAA000001")->part_checksum(), 0x55u);
  const std::optional<Thread> resynced = storage_.Load<Thread>("abcAA000002");
  EXPECT_EQ(resynced->part_checksum(), Type::INVALID_CHECKSUM_);
  // The modality is set to the same constant as the checksum. The thread that the filter passed
  // over keeps its 0x55.
  EXPECT_EQ(resynced->modality(), Type::INVALID_CHECKSUM_);
}

TEST(DirtyFieldsTest, ClaimedFieldsMoveBetweenTheLists) {
  Section section;
  // The number 3 is in both lists and neither is in a fixed order; the result is one sorted list
  // in which 3 appears once.
  for (const int number : {5, 3}) section.add_dirty(number);
  for (const int number : {3, 9}) section.add_pending(number);
  MoveDirtyToPending(&section);
  EXPECT_TRUE(section.dirty().empty());
  EXPECT_EQ(std::vector<int>(section.pending().begin(), section.pending().end()),
            (std::vector<int>{3, 5, 9}));

  section.add_dirty(4);
  // The result tells whether anything was pending. The 4 added in between is merged with 3, 5 and
  // 9, and a second call finds the list empty and returns false.
  EXPECT_TRUE(MovePendingToDirty(&section));
  EXPECT_EQ(std::vector<int>(section.dirty().begin(), section.dirty().end()),
            (std::vector<int>{3, 4, 5, 9}));
  EXPECT_FALSE(MovePendingToDirty(&section));

  section.set_resolved(true);
  ClearLocalOnlyFields(&section);
  EXPECT_FALSE(section.has_resolved());
  // Clearing the local fields leaves the dirty list alone, so the four numbers are still there.
  EXPECT_EQ(section.dirty_size(), 4);
}

}  // namespace
}  // namespace syncer::testing_storage
