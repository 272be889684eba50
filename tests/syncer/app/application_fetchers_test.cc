// The application's fetchers: the updater, the paged inbox update and the object loader, as the
// application drives them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "proto/api.pb.h"
#include "proto/rollouts.pb.h"
#include "syncer/app/application.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/state/preferences.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using testing_app::FakeApi;
using testing_app::RecordingDelegate;

// Runs a real application on a real database in a temporary folder, against a fake service and a
// manual clock. Each test calls Build itself, because the choice of updater is made at
// construction.
class ApplicationFetchersTest : public testing::Test {
 protected:
  ApplicationFetchersTest() {
    EXPECT_TRUE(database_.Open("abcAE000001", folder_.path(), "https://api.tuvo.invalid",
                               /*wipe_first=*/false, /*create_if_missing=*/true, nullptr, nullptr));
    proto::api::SyncerResponse last;
    last.set_more_data(false);
    const std::string wire = last.SerializePartialAsString();
    // The bytes are captured by value because the answer is given long after this constructor's
    // locals are gone.
    api_.set_answer([wire](const FakeApi::Call& call, google::protobuf::Message* out) {
      if (call.endpoint == "load-object") {
        // This endpoint's answer is of another type, with the syncer response nested inside it, so
        // the final mark has to be set there.
        proto::api::ObjectResponse object;
        object.ParsePartialFromString(wire);  // An empty, final answer.
        object.mutable_syncer_response()->set_more_data(false);
        out->ParsePartialFromString(object.SerializePartialAsString());
      } else {
        out->ParsePartialFromString(wire);
      }
      return 200;
    });
  }

  void Build(bool use_updater) {
    application_ = std::make_unique<Application>(&api_, &database_, &delegate_,
                                                 folder_ / "resources", use_updater);
  }
  // Stored in the database's preferences, and called before Build, so that the setting is in place
  // when the application is constructed.
  void PageInboxUpdates() {
    proto::rollouts::RolloutState rollouts;
    rollouts.set_partial_eventual_sync(true);
    Changes changes(Changes::LOCAL);
    database_.preferences()->SetRolloutState(rollouts, &changes);
  }
  std::future<bool> LoadObjectInBackground() {
    // Fetched on the calling thread: a test may reset application_ while the task runs, and
    // reading the pointer over there would race with that.
    Handlers* handlers = application_->handlers();
    return std::async(std::launch::async, [handlers] {
      proto::handlers::LoadObject_Request request;
      request.set_id("abcA0000001");
      request.set_stage(proto::handlers::LoadObject::COMPLETE);
      proto::handlers::LoadObject_Response response;
      Changes changes(Changes::LOCAL);
      return handlers->LoadObject(request, &response, &changes);
    });
  }

  // Members are destroyed in reverse order, so the application, declared last, goes first, while
  // the service, database and delegate it points to are still alive.
  test::ManualClock clock_;
  const test::TempFolder folder_;
  Database database_;
  FakeApi api_;
  RecordingDelegate delegate_;
  std::unique_ptr<Application> application_;
};

TEST_F(ApplicationFetchersTest, UpdaterServesCallersThatWaitedInOneBatch) {
  Build(/*use_updater=*/true);
  api_.Hold();
  auto first = std::async(std::launch::async, [&] { return application_->UpdateInbox(false); });
  // The first request must be at the service before the others start, or they might join its
  // batch.
  ASSERT_TRUE(api_.arrived.Await(1));
  auto second = std::async(std::launch::async, [&] { return application_->UpdateInbox(true); });
  auto third = std::async(std::launch::async, [&] { return application_->UpdateInbox(false); });
  clock_.AwaitSleepers(4);  // Three callers, and the next batch's pacing wait.
  api_.Release();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_TRUE(third.get());
  // One request for the first caller and one shared by the two that waited, though their arguments
  // differ; without batching there would be three.
  EXPECT_EQ(api_.Requests<proto::api::UpdateRequest>("zero-update").size(), 2u);
}

TEST_F(ApplicationFetchersTest, StopAndDestroyReturnWithRequestsHanging) {
  for (const bool use_updater : {true, false}) {
    SCOPED_TRACE(use_updater ? "updater" : "paged update");
    if (!use_updater) PageInboxUpdates();
    Build(use_updater);
    api_.Hold();
    // The fake service outlives both rounds, so arrivals are counted from here: two more are
    // awaited, the inbox update and the object load.
    const int before = api_.arrived.count();
    // The task gets a plain pointer of its own, since application_ itself may be reset while it
    // runs.
    Application* application = application_.get();
    auto inbox =
        std::async(std::launch::async, [application] { return application->UpdateInbox(false); });
    auto load = LoadObjectInBackground();
    ASSERT_TRUE(api_.arrived.Await(before + 2));
    // The destructor stops as StopUpdating does.
    if (use_updater) {
      application_->StopUpdating(false, false);
    } else {
      application_.reset();
    }
    // The service is still holding both requests, so these calls return only if stopping broke the
    // requests off. Releasing earlier would let them end by being answered.
    EXPECT_FALSE(inbox.get());
    EXPECT_FALSE(load.get());
    api_.Release();
    // Clears the updater round's application before the next Build; in the other round it is
    // already gone.
    application_.reset();
  }
}

}  // namespace
}  // namespace syncer
