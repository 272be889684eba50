// The user's answers to other people's access requests: edits of the stored requests.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

using proto::user_requests::Button;
using testing::ElementsAre;
using testing::IsEmpty;

class RespondToAccessRequestsTest : public HandlersTest {
 protected:
  // Without an answer the field stays unset in the request, which the handler treats as a case of
  // its own. True when the handler gave a response.
  bool Respond(const std::vector<std::string>& ids, std::optional<Button::Type> answer,
               Changes* changes) {
    proto::handlers::RespondToAccessRequests_Request request;
    for (const std::string& id : ids) request.add_user_request_ids(id);
    if (answer) request.set_user_response(*answer);
    return Call<proto::handlers::RespondToAccessRequests_Response>(
               proto::handlers::RESPOND_TO_ACCESS_REQUESTS, request, changes)
        .has_value();
  }

  const std::string request_id_ = ServerId(proto::id::USER_REQUEST, 1);
};

TEST_F(RespondToAccessRequestsTest, StoredRequestsTakeTheAnswerAndOthersArePassedOver) {
  // Starts as VIEW so that ACCEPT is a visible change. No request with number 2 is stored.
  UserRequest stored;
  stored.set_id(request_id_);
  stored.set_user_response(Button::VIEW);
  ASSERT_TRUE(Write(stored));

  Changes changes(Changes::LOCAL);
  // The unknown id comes first, so this also shows that it does not stop the ids after it.
  ASSERT_TRUE(
      Respond({ServerId(proto::id::USER_REQUEST, 2), request_id_}, Button::ACCEPT, &changes));
  EXPECT_THAT(changes.ids(), ElementsAre(request_id_));
  std::optional<UserRequest> answered = Load<UserRequest>(request_id_);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->user_response(), Button::ACCEPT);
  EXPECT_THAT(answered->dirty(), ElementsAre(UserRequest::kUserResponseFieldNumber));

  // Without an answer the request is hidden.
  ASSERT_TRUE(Respond({request_id_}, std::nullopt, &changes));
  answered = Load<UserRequest>(request_id_);
  // Checks presence as well, since an unset enum field reads as its default value: HIDE must have
  // been stored.
  EXPECT_TRUE(answered->has_user_response());
  EXPECT_EQ(answered->user_response(), Button::HIDE);

  // A fresh set, because `changes` still holds the id from the calls above.
  Changes none(Changes::LOCAL);
  EXPECT_TRUE(Respond({}, Button::ACCEPT, &none));
  EXPECT_THAT(none.ids(), IsEmpty());
  EXPECT_TRUE(test::IsConsistent(db_));
}

}  // namespace
}  // namespace syncer
