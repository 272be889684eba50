#include "syncer/core/types/signal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using test::Id;
using test::KindStore;
using test::Object;
using test::ReportedLists;
using testing::ElementsAre;
using testing::IsEmpty;

const std::string THREAD_ = Id(proto::id::THREAD, 1);
const std::string THREAD_LIST_ = "Signal/thread/" + THREAD_;

std::string SignalId(int n) { return Id(proto::id::SIGNAL, n); }

syncer::Signal SignalOf(int n, const std::string& fields) {
  return Object<syncer::Signal>(proto::id::SIGNAL, n, fields);
}

TEST(SignalTypeTest, SignalsAreListedNewestFirstAndByThread) {
  KindStore store;
  const std::string thread = " thread_id: '" + THREAD_ + "'";
  store.Write(Signal(), SignalOf(1, "display_usec: 100" + thread));
  store.Write(Signal(), SignalOf(2, "display_usec: 300"));
  store.Write(Signal(), SignalOf(3, "display_usec: 200" + thread));
  store.Write(Signal(), SignalOf(4, "display_usec: 400 deleted: true" + thread));
  EXPECT_THAT(store.List("Signal/all"), ElementsAre(SignalId(2), SignalId(3), SignalId(1)));
  EXPECT_THAT(store.List(THREAD_LIST_), ElementsAre(SignalId(3), SignalId(1)));

  // One that loses its thread leaves that list through its stored copy.
  store.Write(Signal(), SignalOf(3, "display_usec: 200"));
  EXPECT_THAT(store.List(THREAD_LIST_), ElementsAre(SignalId(1)));
  EXPECT_THAT(store.List("Signal/all"), ElementsAre(SignalId(2), SignalId(3), SignalId(1)));
  EXPECT_THAT(store.List("Signal/thread/"), IsEmpty());
}

TEST(SignalTypeTest, ThreadListIsReportedOnlyForASignalAboutAThread) {
  EXPECT_THAT(ReportedLists(Signal(), SignalOf(1, "deleted: true")), ElementsAre("Signal/all"));
  EXPECT_THAT(ReportedLists(Signal(), SignalOf(1, "thread_id: '" + THREAD_ + "'")),
              ElementsAre("Signal/all", THREAD_LIST_));
}

}  // namespace
}  // namespace syncer::types
