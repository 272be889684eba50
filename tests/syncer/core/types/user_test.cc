/*
 * Checks how the feed times on the signed-in user's record drive the unseen count and the unread
 * signals in the local indexes. Each test stores signals, then writes a user and looks at both the
 * reported changes and the state held in memory. Only the user with the id SELF_ has this effect.
 */
#include "syncer/core/types/user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Id;
using fixture::Ids;
using fixture::KindStore;
using fixture::Object;
using fixture::Reports;
using fixture::SELF_;
using testing::ElementsAre;
using testing::IsEmpty;

// Number 0 has to yield SELF_; otherwise the tests would be writing another person's record, which
// changes no feed state.
syncer::User Self(const std::string& fields) {
  syncer::User user = fixture::Object<syncer::User>(proto::id::USER, 0, fields);
  EXPECT_EQ(user.id(), SELF_);
  return user;
}

syncer::Signal SignalOf(int n, const std::string& fields) {
  return Object<syncer::Signal>(proto::id::SIGNAL, n, fields);
}

TEST(UserTypeTest, NewSeenTimeChangesTheUnseenCountOnce) {
  KindStore store;
  for (int n = 1; n <= 3; ++n) store.Write(SignalOf(n, "unseen_usec: " + std::to_string(n * 100)));
  ASSERT_EQ(store.indexes().SignalsNumUnseen(), 3);

  // Two of the three are seen now.
  EXPECT_TRUE(store.Write(Self("seen_signals_usec: 200")).unseen_signals_count_changed());
  EXPECT_EQ(store.indexes().SignalsNumUnseen(), 1);
  EXPECT_FALSE(store.Write(Self("seen_signals_usec: 200")).unseen_signals_count_changed());
  // A time that sees nothing more changes no count.
  EXPECT_FALSE(store.Write(Self("seen_signals_usec: 250")).unseen_signals_count_changed());
  EXPECT_EQ(store.indexes().SignalsSeenUsec(), 250);
}

TEST(UserTypeTest, OnlyALaterReadTimeEmptiesTheUnreadSignals) {
  KindStore store;
  store.Write(Self("read_signals_usec: 100"));
  store.Write(SignalOf(1, "unread_usec: 150 display_usec: 10"));
  store.Write(SignalOf(2, "unread_usec: 250 display_usec: 20"));
  // Both unread times lie after the read time of 100, and the signal with the later display time
  // comes first.
  ASSERT_THAT(store.Held("Signal/unread"),
              ElementsAre(Id(proto::id::SIGNAL, 2), Id(proto::id::SIGNAL, 1)));

  // The stored user now reads 50, but the feed keeps the time it holds.
  EXPECT_FALSE(Reports(store.Write(Self("read_signals_usec: 50")), "Signal/unread"));
  EXPECT_THAT(store.Held("Signal/unread"), testing::SizeIs(2));

  // A read time reads every signal, also one whose unread time is later still.
  EXPECT_TRUE(Reports(store.Write(Self("read_signals_usec: 200")), "Signal/unread"));
  EXPECT_THAT(store.Held("Signal/unread"), IsEmpty());
  EXPECT_EQ(store.indexes().SignalsReadUsec(), 200);
}

TEST(UserTypeTest, AnotherPersonsFeedTimesChangeNothing) {
  KindStore store;
  store.Write(Self("read_signals_usec: 100"));
  store.Write(SignalOf(1, "unseen_usec: 150 unread_usec: 150"));

  // Times of 1000 would cover the signal at 150 if this were the user's own record.
  const Changes changes = store.Write(
      Object<syncer::User>(proto::id::USER, 1, "seen_signals_usec: 1000 read_signals_usec: 1000"));
  EXPECT_FALSE(changes.unseen_signals_count_changed());
  EXPECT_FALSE(Reports(changes, "Signal/unread"));
  EXPECT_EQ(store.indexes().SignalsNumUnseen(), 1);
  EXPECT_THAT(store.Held("Signal/unread"), ElementsAre(Id(proto::id::SIGNAL, 1)));
}

}  // namespace
}  // namespace syncer::types
