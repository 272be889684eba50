/*
 * Checks which metrics recorder a Handlers object uses and when ApplyServiceResponse hands a
 * service answer to the sync context. Both tests build their own Handlers over the fixture's
 * database and a context that notes what reaches it, so they can compare recorders by address and
 * count the applied answers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syncer/app/services/sync_context.h"
#include "tests/syncer/app/handlers/handlers_fixture.h"

namespace syncer {
namespace {

// Records the responses that the handlers apply.
class RecordingContext final : public SyncContext {
 public:
  explicit RecordingContext(Database* database) : database_(database) {}

  API* api() override { return nullptr; }
  Database* database() override { return database_; }
  Metrics* metrics() override { return &metrics_; }
  bool UpdateFromNetwork(const proto::api::SyncerResponse&, Source_Type source,
                         const std::string& root_id, Changes*) override {
    applied.emplace_back(source, root_id);
    return true;
  }
  void TellHostOfFailedWrite(const Changes&, Source_Type) override {}
  bool UpdateInbox(bool) override { return false; }
  ElementResourceStore* element_resources() override { return nullptr; }

  std::vector<std::pair<Source_Type, std::string>> applied;
  Metrics metrics_;

 private:
  Database* const database_;
};

TEST_F(HandlersTest, MetricsGoToTheContextsRecorderWhenThereIsOne) {
  RecordingContext context(&db_);
  Handlers handlers(&db_, &context);
  EXPECT_EQ(handlers.metrics(), context.metrics());
  EXPECT_EQ(handlers.user_id(), USER_ID_);
  // The fixture's own handlers have a recorder too, and it is a different object from this
  // context's.
  EXPECT_NE(handlers_->metrics(), nullptr);
  EXPECT_NE(handlers_->metrics(), context.metrics());
}

TEST_F(HandlersTest, ServiceAnswerIsAppliedOnlyWhenItCameWithoutError) {
  RecordingContext context(&db_);
  Handlers handlers(&db_, &context);
  proto::api::SyncerResponse response;
  EXPECT_FALSE(ApplyServiceResponse(handlers, /*answered=*/false, response));
  EXPECT_TRUE(context.applied.empty());
  EXPECT_TRUE(ApplyServiceResponse(handlers, true, response));
  // The response names no root, so the noted root id is empty.
  EXPECT_THAT(context.applied, testing::ElementsAre(testing::Pair(Source::PARTIAL, "")));
  response.mutable_error()->set_message("No such folder");
  EXPECT_FALSE(ApplyServiceResponse(handlers, true, response));
  // The one entry is from the call before: an answer that carries an error is not applied, even
  // with answered set to true.
  EXPECT_EQ(context.applied.size(), 1u);
}

}  // namespace
}  // namespace syncer
