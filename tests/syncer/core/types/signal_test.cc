/*
 * Checks the stored lists of signals and the unseen and unread state in the local indexes. The
 * stored lists depend on the signal alone, whereas unseen and unread compare its times with those
 * in the signed-in user's record, so that user must be written before the signals are judged. The
 * last test covers the same comparison at start-up, from a payload.
 */
#include "syncer/core/types/signal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Id;
using fixture::Ids;
using fixture::KindStore;
using fixture::Object;
using fixture::ReportedLists;
using fixture::Reports;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string THREAD_ = Id(proto::id::THREAD, 1);
// Uses THREAD_, so it must be defined after it: within one file such constants are initialised in
// order of definition.
const std::string THREAD_LIST_ = "Signal/thread/" + THREAD_;

std::string SignalId(int n) { return Id(proto::id::SIGNAL, n); }

syncer::Signal SignalOf(int n, const std::string& fields) {
  return Object<syncer::Signal>(proto::id::SIGNAL, n, fields);
}

TEST(SignalTypeTest, SignalsAreListedNewestFirstAndByThread) {
  KindStore store;
  // Begins with a space because it is appended to other field text.
  const std::string thread = " thread_id: '" + THREAD_ + "'";
  store.Write(SignalOf(1, "display_usec: 100" + thread));
  store.Write(SignalOf(2, "display_usec: 300"));
  store.Write(SignalOf(3, "display_usec: 200" + thread));
  store.Write(SignalOf(4, "display_usec: 400 deleted: true" + thread));
  // Display times 300, 200 and 100 give the order 2, 3, 1. The deleted signal has the latest time
  // and is in neither list.
  EXPECT_THAT(store.List("Signal/all"), ElementsAre(SignalId(2), SignalId(3), SignalId(1)));
  EXPECT_THAT(store.List(THREAD_LIST_), ElementsAre(SignalId(3), SignalId(1)));

  // One that loses its thread leaves that list through its stored copy.
  store.Write(SignalOf(3, "display_usec: 200"));
  EXPECT_THAT(store.List(THREAD_LIST_), ElementsAre(SignalId(1)));
  EXPECT_THAT(store.List("Signal/all"), ElementsAre(SignalId(2), SignalId(3), SignalId(1)));
  // A signal without a thread must not end up under the bare prefix.
  EXPECT_THAT(store.List("Signal/thread/"), IsEmpty());
}

TEST(SignalTypeTest, ThreadListIsReportedOnlyForASignalAboutAThread) {
  // A deleted signal still reports the full list, which has to drop it.
  EXPECT_THAT(ReportedLists(Signal(), SignalOf(1, "deleted: true")), ElementsAre("Signal/all"));
  EXPECT_THAT(ReportedLists(Signal(), SignalOf(1, "thread_id: '" + THREAD_ + "'")),
              ElementsAre("Signal/all", THREAD_LIST_));
}

// Number 0 gives the id SELF_, the one the local indexes were created with. With any other number
// this would be just another user.
syncer::User Self(const std::string& fields) {
  return Object<syncer::User>(proto::id::USER, 0, fields);
}

TEST(SignalTypeTest, SignalIsUnreadAfterTheSignedInUsersReadTime) {
  KindStore store;
  // Without the signed-in user's record there is no read time to compare with.
  EXPECT_FALSE(Reports(store.Write(SignalOf(1, "unread_usec: 500")), "Signal/unread"));
  EXPECT_THAT(store.Held("Signal/unread"), IsEmpty());

  store.Write(Self("read_signals_usec: 100"));
  EXPECT_TRUE(Reports(store.Write(SignalOf(1, "unread_usec: 500")), "Signal/unread"));
  // The comparison is strict: a signal unread since 100 is already read when the read time is 100.
  EXPECT_FALSE(Reports(store.Write(SignalOf(2, "unread_usec: 100")), "Signal/unread"));
  EXPECT_THAT(store.Held("Signal/unread"), ElementsAre(SignalId(1)));
  // Written again unread, it changes nothing, so nothing is reported.
  EXPECT_FALSE(Reports(store.Write(SignalOf(1, "unread_usec: 600")), "Signal/unread"));
}

TEST(SignalTypeTest, DeletedSignalIsNeitherUnseenNorUnread) {
  KindStore store;
  store.Write(Self("read_signals_usec: 100 seen_signals_usec: 100"));
  store.Write(SignalOf(1, "unread_usec: 500 unseen_usec: 500"));
  ASSERT_THAT(store.Held("Signal/unread"), ElementsAre(SignalId(1)));
  ASSERT_EQ(store.indexes().SignalsNumUnseen(), 1);

  // The times are the same as before, so the deletion alone takes the signal out of both and
  // causes both reports.
  const Changes changes =
      store.Write(SignalOf(1, "unread_usec: 500 unseen_usec: 500 deleted: true"));
  EXPECT_TRUE(Reports(changes, "Signal/unread"));
  EXPECT_TRUE(changes.unseen_signals_count_changed());
  EXPECT_THAT(store.Held("Signal/unread"), IsEmpty());
  EXPECT_EQ(store.indexes().SignalsNumUnseen(), 0);
}

TEST(SignalTypeTest, StartUpCountsThePayloadAgainstTheSignedInUsersTimes) {
  Payload payload;
  *payload.add_signals() = SignalOf(1, "unseen_usec: 50 unread_usec: 50");
  *payload.add_signals() = SignalOf(2, "unseen_usec: 200 unread_usec: 200 display_usec: 1");
  *payload.add_signals() = SignalOf(3, "unseen_usec: 300 unread_usec: 300 deleted: true");
  *payload.add_signals() = SignalOf(4, "unseen_usec: 400 unread_usec: 400 display_usec: 2");

  KindStore store;
  LocalIndexes fresh(fixture::SELF_);
  Signal().InitializeLocalIndexesFromPayload(&store.storage(), &fresh, payload);
  // The user is not stored yet, so nothing counts as unseen and no unread list is held at all.
  EXPECT_EQ(fresh.SignalsNumUnseen(), 0);
  Ids unread;
  EXPECT_FALSE(fresh.GetIndex("Signal/unread", &unread));

  store.Write(Self("seen_signals_usec: 100 read_signals_usec: 100"));
  // The payload and the indexes are the same as in the first call; the hook finds the user's times
  // through the storage.
  Signal().InitializeLocalIndexesFromPayload(&store.storage(), &fresh, payload);
  // Signals 2 and 4 are later than 100. Signal 1 is at 50, and signal 3 is deleted.
  EXPECT_EQ(fresh.SignalsNumUnseen(), 2);
  EXPECT_TRUE(fresh.GetIndex("Signal/unread", &unread));
  // Newest first by display time: 2 for signal 4, then 1 for signal 2.
  EXPECT_THAT(unread, ElementsAre(SignalId(4), SignalId(2)));
}

}  // namespace
}  // namespace syncer::types
