/*
 * Checks that open user requests are listed by creation time, oldest first, and that an answer or
 * a deletion takes them off.
 */
#include "syncer/core/types/user_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/syncer/core/types/kind_store.h"

namespace syncer::types {
namespace {

using fixture::Id;
using fixture::KindStore;
using fixture::Object;
using fixture::ReportedLists;
using testing::ElementsAre;

std::string Request(int n) { return Id(proto::id::USER_REQUEST, n); }

TEST(UserRequestTypeTest, OpenRequestsAreListedOldestFirst) {
  KindStore store;
  const UserRequest handler;
  const auto request = [](int n, const std::string& fields) {
    return Object<syncer::UserRequest>(proto::id::USER_REQUEST, n, fields);
  };
  store.Write(request(1, "created_usec: 300"));
  store.Write(request(2, "created_usec: 100"));
  store.Write(request(3, "created_usec: 200"));
  store.Write(request(4, "created_usec: 50 deleted: true"));
  // Times 100, 200 and 300 give requests 2, 3 and 1. Request 4, at 50, would come first if it were
  // not deleted.
  EXPECT_THAT(store.List("UserRequest/all"), ElementsAre(Request(2), Request(3), Request(1)));

  // An answer takes it off, even one of the first button, HIDE (0).
  store.Write(request(3, "created_usec: 200 user_response: HIDE"));
  EXPECT_THAT(store.List("UserRequest/all"), ElementsAre(Request(2), Request(1)));
  // A deleted request still reports the list, since its entry may just have gone from there.
  EXPECT_THAT(ReportedLists(handler, request(3, "deleted: true")), ElementsAre("UserRequest/all"));
}

}  // namespace
}  // namespace syncer::types
