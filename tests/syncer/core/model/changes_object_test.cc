// The recording of objects, which goes through the kinds' handlers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "proto/syncer.pb.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/type.h"
#include "syncer/core/types/known_type.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"

namespace syncer {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Parses the text into an M and hands it to AddObject with the handler that Type::ForMessage finds
// for the message's own class. The handler and the message therefore agree in class here, and a
// test that needs a mismatch has to call AddObject itself.
template <typename M>
void Add(Changes* changes, const std::string& text, bool add_index_changes = false) {
  const M object = test::Parse<M>(text);
  changes->AddObject(*Type::ForMessage(object), object, add_index_changes);
}

// The three ids are distinct, but the first is added twice. The second copy of the thread changes
// neither the ids nor the payload, so the title stays "first".
TEST(ChangesObjectTest, AnObjectIsRecordedOnceWithItsFirstCopy) {
  Changes changes(Changes::LOCAL);
  changes.set_cache_policy(Changes::CACHE_ALL);
  Add<Thread>(&changes, "id: 'abcAA000001' title: 'first'");
  Add<Thread>(&changes, "id: 'abcAA000001' title: 'second'");
  Add<Message>(&changes, "id: 'abcAD000001' root_id: 'abcAA000001'");
  Add<Message>(&changes, "id: 'abcAD000002'");

  EXPECT_THAT(changes.ids(), ElementsAre("abcAA000001", "abcAD000001", "abcAD000002"));
  // The second message has no root_id and so counts as its own root. The first names the thread,
  // which is already a root, so three ids give only two roots.
  EXPECT_THAT(changes.root_ids(), ElementsAre("abcAA000001", "abcAD000002"));
  ASSERT_EQ(changes.payload().threads_size(), 1);
  EXPECT_EQ(changes.payload().threads(0).title(), "first");
  EXPECT_EQ(changes.payload().messages_size(), 2);
  EXPECT_FALSE(changes.empty());
}

// Only the copying depends on the policy. Two sections and two messages are added each time, so a
// 1 in their columns means that one of the pair was left out and a 2 that both were copied.
TEST(ChangesObjectTest, CachePolicyDecidesWhatIsCopied) {
  const struct {
    Changes::CachePolicy policy;
    int threads, sections, messages;  // Copies of one clean and one dirty of each but threads.
  } cases[] = {
      {Changes::CACHE_PRELOADED, 1, 1, 1},
      {Changes::CACHE_ALL_BUT_SECTIONS, 1, 1, 2},
      {Changes::CACHE_ALL, 1, 2, 2},
  };
  for (const auto& c : cases) {
    Changes changes(Changes::NETWORK);
    changes.set_cache_policy(c.policy);
    Add<Thread>(&changes, "id: 'abcAA000001'");
    Add<Section>(&changes, "id: 'abcAC000001'");
    Add<Section>(&changes, "id: 'abcAC000002' dirty: 3");
    Add<Message>(&changes, "id: 'abcAD000001'");
    Add<Message>(&changes, "id: 'abcAD000002' dirty: 3");
    EXPECT_EQ(changes.payload().threads_size(), c.threads) << c.policy;
    EXPECT_EQ(changes.payload().sections_size(), c.sections) << c.policy;
    EXPECT_EQ(changes.payload().messages_size(), c.messages) << c.policy;
    // One thread, two sections and two messages make five ids under each policy. An object whose
    // copy is left out is still reported by its id.
    EXPECT_EQ(changes.ids().size(), 5u) << c.policy;
  }
}

// Each of the three calls must leave no trace in the change set: no id, no payload byte and no
// summary. They differ in the log, where the cell gives the one warning and the two mismatches
// give an error each.
TEST(ChangesObjectTest, CellsAndMismatchedClassesAreRefused) {
  const test::LogCapture log;
  Changes changes(Changes::LOCAL);
  changes.set_cache_policy(Changes::CACHE_ALL);
  Add<Section>(&changes, "id: 's:r;c'");
  // A thread under a message's id, and a thread given to the messages' handler.
  Add<Thread>(&changes, "id: 'abcAD000001'");
  const Thread thread = test::Parse<Thread>("id: 'abcAA000001'");
  // Index changes are asked for here as well, so the empty change set also shows that a refused
  // object adds no list entry.
  changes.AddObject(*Type::Get(proto::id::MESSAGE), thread, true);

  EXPECT_TRUE(changes.empty());
  EXPECT_THAT(changes.ids(), IsEmpty());
  EXPECT_EQ(changes.payload().ByteSizeLong(), 0u);
  EXPECT_EQ(changes.Summary("LOCAL"), "");
  EXPECT_THAT(log.Lines(LogLevel::WARN),
              ElementsAre("AddObject should not be called on cell: s:r;c"));
  EXPECT_EQ(log.Errors().size(), 2u);
}

// Records the one list that its objects are in.
class InboxType : public types::KnownType<Thread> {
 public:
  proto::id::Type type() const override { return proto::id::THREAD; }
  // AddObject calls this only when its last argument is true. The handler gets the base Message
  // and takes the id from that.
  void AddIndexChanges(const Message& msg, Changes* changes) const override {
    changes->AddIndexEntry("Thread/all", id(msg), true);
  }
};

TEST(ChangesObjectTest, TheKindRecordsItsListsOnRequest) {
  Changes changes(Changes::LOCAL);
  const Thread first = test::Parse<Thread>("id: 'abcAA000001'");
  const Thread second = test::Parse<Thread>("id: 'abcAA000002'");
  changes.AddObject(InboxType(), first, false);
  // Only this call asks for index changes, so the list holds the second thread and not the first.
  changes.AddObject(InboxType(), second, true);
  EXPECT_THAT(changes.IndexIds("Thread/all"), ElementsAre("abcAA000002"));
}

TEST(ChangesObjectTest, SummaryCountsObjectsByKind) {
  // The clock stands before the change set because the elapsed time in the summary is measured on
  // it. It moves only through Advance, which makes the printed time exact.
  test::ManualClock clock;
  const test::LogCapture log;
  Changes changes(Changes::NETWORK);
  for (const char* id : {"abcAA000003", "abcAA000001", "abcAA000002"}) {
    Add<Thread>(&changes, std::string("id: '") + id + "'");
  }
  Add<Message>(&changes, "id: 'abcAD000001'");
  Add<Message>(&changes, "id: 'abcAD000002'");
  Parcel parcel;
  parcel.set_type(Parcel::THUMBNAIL);
  changes.AddParcel(parcel);
  // 12,500 microseconds are printed as 12.5ms. The total of 6 in the same line is 3 threads, 2
  // messages and 1 parcel.
  clock.Advance(std::chrono::microseconds(12'500));

  changes.Log(Source::PARTIAL);
  EXPECT_THAT(
      log.Lines(LogLevel::DATA),
      ElementsAre("PARTIAL: 3 THREAD, 2 MESSAGE, 1 PARCEL (1 THUMBNAIL): 6 total in 12.5ms"));
}

}  // namespace
}  // namespace syncer
