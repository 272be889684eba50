#include <gtest/gtest.h>

#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

class DocumentServicesTest : public HandlersTest {};

// The engine makes no suggestions; the call succeeds and answers none.
TEST_F(DocumentServicesTest, PhrasesAreNone) {
  proto::handlers::GetDocPhrases_Request request;
  request.set_doc_id(ServerId(proto::id::DOCUMENT, 1));
  Changes changes(Changes::LOCAL);
  const auto response = Call<proto::handlers::GetDocPhrases_Response>(
      proto::handlers::GET_DOC_PHRASES, request, &changes);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->suggestions_size(), 0);
  EXPECT_TRUE(changes.empty());
}

}  // namespace
}  // namespace syncer
