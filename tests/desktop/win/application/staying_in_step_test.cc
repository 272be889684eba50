// The engine keeps itself in step with the stand-in service through the public classes and real
// HTTP: a first sync in pages, bulk payloads, the checksum repair of a frame that never came, and
// starts and stops with requests in flight. Time is the manual clock's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/win/application/session.h"
#include "proto/api.pb.h"
#include "proto/bridge.pb.h"
#include "proto/handlers.pb.h"
#include "proto/rollouts.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/state/preferences.h"
#include "tests/desktop/win/application/desktop_host.h"
#include "tests/standin/service.h"
#include "tests/support/files.h"
#include "tests/support/loops.h"
#include "tests/support/manual_clock.h"

namespace test {
namespace {

using standin::Service;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using namespace std::chrono_literals;

std::vector<std::string> Texts(const std::vector<syncer::Message>& messages) {
  std::vector<std::string> texts;
  for (const auto& message : messages) texts.push_back(message.text());
  return texts;
}

class StayingInStepTest : public testing::Test {
 protected:
  static constexpr int PAGE_SIZE_ = 3;

  std::unique_ptr<DesktopHost> SignIn() {
    auto host = std::make_unique<DesktopHost>(service_, folder_.path());
    EXPECT_EQ(host->status(), tuvo::ApplicationBridge::InitStatus::OK);
    return host;
  }
  // The service answers partials in pages, and the store holds, as though an earlier session had
  // heard it from the service, that inbox updates are to be fetched page by page.
  void PageInboxUpdates() {
    service_.SetPageSize(PAGE_SIZE_);
    syncer::Database database;
    ASSERT_TRUE(database.Open(service_.user_id(), folder_.path(),
                              std::string(tuvo::DefaultApiBaseUrl()), false, true, nullptr,
                              nullptr));
    proto::rollouts::RolloutState rollouts;
    rollouts.set_partial_eventual_sync(true);
    syncer::Changes changes(syncer::Changes::LOCAL);
    database.preferences()->SetRolloutState(rollouts, &changes);
  }
  // What the service did, in order, among the lines that begin with one of the prefixes.
  std::vector<std::string> Told(const std::vector<std::string>& prefixes) {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const std::string& line : narration_) {
      if (std::ranges::any_of(prefixes, [&](const auto& p) { return line.starts_with(p); })) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  std::string Grace() {
    return service_.Inspect(
        [&](const standin::World& world) { return world.Messages(chat_).at(0).author_id(); });
  }

  Service::Options Options() {
    Service::Options options;
    options.clock = [] { return syncer::timestamp(); };
    options.narrate = [this](const std::string& line) {
      const std::lock_guard lock(mutex_);
      narration_.push_back(line);
    };
    return options;
  }

  std::mutex mutex_;  // Guards narration_, which the service's threads write.
  std::vector<std::string> narration_;
  // Before everything that uses it, and after everything, as the engine's threads need it.
  ManualClock clock_;
  const TempFolder folder_;
  Service service_{Options()};
  const std::string chat_ = service_.AddChat("Grace Hopper", 5);
};

TEST_F(StayingInStepTest, PagedFirstSyncAndBulkPayloadsCompleteInOrder) {
  // Older than the chat's messages, and only in bulk.
  std::vector<std::string> history;
  for (const char* text : {"From the first bulk payload", "From the second bulk payload"}) {
    syncer::Payload payload;
    syncer::Message& message = *payload.add_messages();
    message.set_thread_id(chat_);
    message.set_text(text);
    message.set_created_usec(history.size() + 1);
    history.push_back(service_.AddHistory(payload));
  }
  // The service's URLs come without a scheme, for which the engine takes HTTPS: the stand-in's is
  // plain HTTP, as its API is.
  for (const std::string& url : history) service_.Announce("http://" + url);
  PageInboxUpdates();
  // The user, Grace, the chat, its two members and five messages, and the chat again: ten
  // changes, in four pages.
  const auto host = SignIn();
  host->StartUpdating();

  // The worker asks for each page once the one before it is applied; the checksums may repair
  // what the last pages bring before they come.
  ASSERT_TRUE(service_.AwaitCount("zero-partial", 4));
  ASSERT_TRUE(service_.AwaitCount("checksum-filter", 1));
  clock_.AwaitSleepers(FOREGROUND_SLEEPERS_);
  const auto pages = service_.Requests<proto::api::PartialRequest>("zero-partial");
  ASSERT_THAT(pages, SizeIs(4));
  EXPECT_FALSE(pages[0].has_user_action_sequence());
  for (int page = 1; page < 4; ++page) {
    EXPECT_EQ(pages[page].user_action_sequence(), page);
    EXPECT_EQ(pages[page].user_action_id(), pages[0].user_action_id());
  }
  EXPECT_EQ(service_.Count("partial"), 0);
  EXPECT_THAT(Texts(host->OpenChat(chat_)),
              ElementsAre("From the first bulk payload", "From the second bulk payload",
                          "Message 1", "Message 2", "Message 3", "Message 4", "Message 5"));

  // The payloads come in the order announced, and the checksums are compared only after both.
  // The last pages may still be on their way when the checksums are first compared.
  const std::vector<std::string> told = Told({"bulk", "checksum-filter"});
  ASSERT_THAT(told, SizeIs(testing::Ge(3u)));
  EXPECT_THAT(told[0], testing::StartsWith("bulk 0: "));
  EXPECT_THAT(told[1], testing::StartsWith("bulk 1: "));
  for (std::size_t i = 2; i < told.size(); ++i) {
    EXPECT_THAT(told[i], testing::StartsWith("checksum-filter: "));
  }
}

TEST_F(StayingInStepTest, ClientThatMissedAFrameIsRepairedByTheChecksumLoop) {
  const auto host = SignIn();
  host->StartUpdating();
  ASSERT_TRUE(service_.AwaitCount("checksum-filter", 1));
  clock_.AwaitSleepers(FOREGROUND_SLEEPERS_);
  ASSERT_EQ(service_.Count("checksum"), 0);
  ASSERT_THAT(Texts(host->OpenChat(chat_)), SizeIs(5));

  // Someone writes; the frame that says so never reaches the engine.
  const std::string missed = service_.PostMessage(chat_, Grace(), "Did you get this?");
  ASSERT_THAT(service_.TakeFrames(), SizeIs(1));

  // In agreement by its own lights, the loop looks again once the probe window has passed.
  int waited = 0;
  for (; waited < 600 && service_.Count("checksum") == 0; waited += 20) {
    clock_.Advance(20s);
    clock_.AwaitSleepers(FOREGROUND_SLEEPERS_);
  }
  EXPECT_EQ(waited, 300);
  ASSERT_TRUE(host->AwaitAnnounced(missed));
  EXPECT_EQ(host->OpenChat(chat_).back().text(), "Did you get this?");
  const auto repairs = service_.Requests<proto::api::ChecksumRequest>("checksum");
  ASSERT_THAT(repairs, SizeIs(1));
  ASSERT_EQ(repairs[0].root_data_size(), 1);
  EXPECT_EQ(repairs[0].root_data(0).root_id(), chat_);
}

TEST_F(StayingInStepTest, StopAndDestroyReturnWithRequestsHanging) {
  PageInboxUpdates();
  const auto host = SignIn();
  proto::handlers::LoadObject_Request load;
  load.set_id(chat_);
  load.set_stage(proto::handlers::LoadObject::COMPLETE);
  proto::bridge::FromJs load_object;
  load_object.set_op(proto::bridge::FromJs::CALL_HANDLER);
  load_object.mutable_call_handler()->set_handler(proto::handlers::LOAD_OBJECT);
  ASSERT_TRUE(load.SerializePartialToPbLiteString(
      load_object.mutable_call_handler()->mutable_request_pblite()));

  // An inbox update and an object, both held by the service, while the engine stops.
  service_.SetFate("zero-partial", Service::Fate::HOLD);
  service_.SetFate("load-object", Service::Fate::HOLD, 2);
  auto inbox = std::async(std::launch::async, [&] { return host->session().UpdateInbox(); });
  const std::int32_t loading = host->Post(load_object);
  ASSERT_TRUE(service_.AwaitHeld("zero-partial"));
  ASSERT_TRUE(service_.AwaitHeld("load-object"));
  host->StopUpdating(false, false);
  EXPECT_FALSE(inbox.get());
  const auto reply = host->AwaitReply(loading);
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->call_handler().success());

  // The inbox's second page and another object, held while the session is destroyed.
  service_.SetFate("zero-partial", Service::Fate::ANSWER);
  service_.SetFate("zero-partial", Service::Fate::HOLD);
  host->StartUpdating();
  ASSERT_TRUE(service_.AwaitHeld("zero-partial", 2));
  host->Post(load_object);
  ASSERT_TRUE(service_.AwaitHeld("load-object", 2));
  auto destroyed = std::async(std::launch::async, [&] { host->session().Destroy(); });
  const bool in_time = destroyed.wait_for(DesktopHost::PATIENCE_) == std::future_status::ready;
  service_.Release("zero-partial");
  service_.Release("load-object");
  ASSERT_TRUE(in_time) << "Destroy waited for the service";
}

TEST_F(StayingInStepTest, StartingAndStoppingAtOnceManyTimesOver) {
  const auto host = SignIn();
  for (int i = 0; i < 20; ++i) {
    host->StartUpdating(/*update_inbox=*/i % 3 == 0);
    for (const std::string& frame : service_.TakeFrames()) host->UpdateFromWebsocket(frame);
    host->StopUpdating(/*continue_saving_payloads=*/i % 2 == 0,
                       /*continue_background_loops=*/i % 4 == 2);
    if (i % 4 == 2) host->StartBackgroundUpdating();
    if (i % 5 == 0) service_.PostMessage(chat_, Grace(), "Still there?");
  }
  host->StopUpdating(false, false);
  host->StartUpdating();
  EXPECT_THAT(host->OpenChat(chat_), SizeIs(5 + 4));
}

}  // namespace
}  // namespace test
