/*
 * Runs a real Application on a real Database in a temporary folder, with the service, the host and
 * the clock replaced by doubles that the tests control. A test writes edits or sets answers,
 * drives the application, then reads the calls recorded by the fake clients, the callbacks
 * recorded by the delegate and the state of the database. Tests of the loops wait in two steps,
 * first for a call to arrive and then for the loops to sleep, because a call is recorded before
 * its answer is applied.
 */
#include "syncer/app/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/loops.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/app/fake_service.h"

namespace syncer {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_app::FakeApi;
using testing_app::RecordingDelegate;

// Answers every call with `response`.
FakeApi::Answer Answering(const proto::api::SyncerResponse& response) {
  // Captured by value because the answer runs after this function has returned. Copying through
  // bytes works whatever type `out` has, and the partial calls accept messages whose required
  // fields are unset.
  return [response](const FakeApi::Call&, google::protobuf::Message* out) {
    out->ParsePartialFromString(response.SerializePartialAsString());
    return 200;
  };
}

// Members are destroyed from the last to the first, so the application goes before the delegate,
// clients, database, folder and clock that it may still use. A new member that the application
// points to belongs above application_.
class ApplicationTest : public testing::Test {
 protected:
  ApplicationTest() {
    EXPECT_TRUE(database_.Open("abcAE000001", folder_.path(), "https://api.tuvo.invalid",
                               /*wipe_first=*/false, /*create_if_missing=*/true, nullptr, nullptr));
    application_ = std::make_unique<Application>(&api_, &database_, &delegate_,
                                                 folder_ / "resources", /*use_updater=*/false);
  }

  // The clients that the application copies from the main one, in the order of its members.
  FakeApi& save_api() { return *api_.copy(0); }
  // copy() gives null past the last copy, so fewer copies would crash here. Each copy has its own
  // answer, hold and record: Hold on this one leaves api_ and the save client running.
  FakeApi& backlog_api() { return *api_.copy(1); }

  // An edit of a message that the service knows, which the store sends at once.
  void WriteEditedMessage(const std::string& id) {
    Message message = test::Parse<Message>("thread_id: 'thrAA000001' deleted: true");
    message.set_id(id);
    // The dirty list is what makes the write an unsaved edit; the default answer of FakeApi echoes
    // the message with this list cleared.
    message.add_dirty(Message::kDeletedFieldNumber);
    Changes changes(Changes::LOCAL);
    ASSERT_TRUE(database_.storage()->Write(message, &changes));
  }
  // Keeps the order of the calls and any repeats, so a message sent again after a cancelled save
  // is listed twice.
  std::vector<std::string> SavedMessageIds() {
    std::vector<std::string> ids;
    for (const auto& request :
         save_api().Requests<proto::api::SavePayloadsRequest>("save-payloads")) {
      for (const Message& message : request.payloads().messages()) ids.push_back(message.id());
    }
    return ids;
  }
  // The calls of the inbox update alone, among those of the loops.
  std::vector<FakeApi::Call> InboxCalls() {
    std::vector<FakeApi::Call> calls;
    for (const FakeApi::Call& call : api_.calls()) {
      if (call.endpoint == "partial" || call.endpoint == "zero-partial") calls.push_back(call);
    }
    return calls;
  }
  // Waits until the save loop, and the others that run, sleep towards their next passes.
  void Settle(int sleepers = test::FOREGROUND_SLEEPERS_) { clock_.AwaitSleepers(sleepers); }

  test::ManualClock clock_;
  const test::TempFolder folder_;
  Database database_;
  FakeApi api_;
  RecordingDelegate delegate_;
  std::unique_ptr<Application> application_;
};

// The first save sends msgAD000001 and the next pass finds nothing. The hook writes msgAD000002
// inside that very callback, before the loop can sleep, when a wake-up would be easiest to lose.
TEST_F(ApplicationTest, WriteDuringThePassThatFindsNothingIsSavedAtOnce) {
  WriteEditedMessage("msgAD000001");
  // Atomic because the hook runs on the engine's thread. The exchange lets only the first `false`
  // write; the one after the second save would otherwise start another.
  std::atomic<bool> written = false;
  delegate_.set_on_saving_changed([&](bool saving) {
    // The pass after the save has found nothing; now the editor writes.
    if (!saving && !written.exchange(true)) WriteEditedMessage("msgAD000002");
  });
  application_->StartUpdating(/*update_inbox=*/false);
  ASSERT_TRUE(save_api().arrived.Await(2));
  // Arrival is counted before the answer is given, so the second save may still be under way until
  // the loops sleep.
  Settle();

  EXPECT_THAT(SavedMessageIds(), ElementsAre("msgAD000001", "msgAD000002"));
  for (const FakeApi::Call& call : save_api().calls()) {
    EXPECT_EQ(call.usec, test::ManualClock::START_USEC_);
  }
  EXPECT_FALSE(database_.IsDirty());
}

TEST_F(ApplicationTest, StoppingSavingCancelsTheSaveInFlightAndKeepsItsEdits) {
  application_->StartUpdating(/*update_inbox=*/false);
  Settle();
  // Saving goes on when asked to.
  application_->StopUpdating(/*continue_saving_payloads=*/true,
                             /*continue_background_loops=*/false);
  WriteEditedMessage("msgAD000001");
  ASSERT_TRUE(save_api().arrived.Await(1));
  Settle(/*sleepers=*/1);

  save_api().Hold();
  WriteEditedMessage("msgAD000002");
  // Await counts from the creation of the client, not from the last wait: this is the second save,
  // recorded and then held.
  ASSERT_TRUE(save_api().arrived.Await(2));
  // Must return although the save is still held: stopping the client wakes the held call, which
  // then fails, so the edit stays dirty.
  application_->StopUpdating(/*continue_saving_payloads=*/false,
                             /*continue_background_loops=*/false);
  EXPECT_TRUE(database_.IsDirty());
  EXPECT_THAT(delegate_.saving(), ElementsAre(true, false, true, false));

  // Without this the save sent again after the restart would be held too.
  save_api().Release();
  application_->StartUpdating(/*update_inbox=*/false);
  ASSERT_TRUE(save_api().arrived.Await(3));
  Settle();
  EXPECT_THAT(SavedMessageIds(), ElementsAre("msgAD000001", "msgAD000002", "msgAD000002"));
  EXPECT_FALSE(database_.IsDirty());
}

TEST_F(ApplicationTest, ForegroundCancelsTheBacklogPassInFlightRatherThanWaitForIt) {
  backlog_api().Hold();
  application_->StartBackgroundUpdating();
  clock_.Advance(std::chrono::minutes(1));  // The backlog's first pass.
  ASSERT_TRUE(backlog_api().arrived.Await(1));

  // Runs on a thread of its own so that a StartUpdating that blocks shows as a failed check
  // instead of hanging the test.
  auto started =
      std::async(std::launch::async, [&] { application_->StartUpdating(/*update_inbox=*/true); });
  // Held until the test lets go, or until the minute is up.
  const bool returned = started.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  // Comes before get(), which would wait forever if StartUpdating were still blocked on the held
  // pass.
  backlog_api().Release();
  EXPECT_TRUE(returned);
  started.get();
  EXPECT_THAT(InboxCalls(), testing::SizeIs(1));
}

TEST_F(ApplicationTest, InboxUpdateStartsFromNothingThenFromItsCheckpoint) {
  proto::api::SyncerResponse response;
  *response.mutable_payloads()->add_threads() = test::Parse<Thread>("id: 'thrAA000001'");
  response.mutable_payloads()->set_min_updated_usec(1234);
  api_.set_answer(Answering(response));

  application_->StartUpdating(/*update_inbox=*/true);
  ASSERT_THAT(InboxCalls(), testing::SizeIs(1));  // Before StartUpdating returned.
  EXPECT_EQ(api_.calls()[0].endpoint, "zero-partial");
  // The loops that StartUpdating starts may tell the host of their own changes meanwhile.
  std::vector<std::string> applied;
  for (const Changes& changes : delegate_.applied_changes()) {
    for (const std::string& id : changes.ids()) applied.push_back(id);
  }
  EXPECT_THAT(applied, Contains("thrAA000001"));

  EXPECT_TRUE(application_->UpdateInbox(/*user_initiated=*/true));
  ASSERT_EQ(InboxCalls().size(), 2u);
  EXPECT_EQ(InboxCalls()[1].endpoint, "partial");
  const auto requests = api_.Requests<proto::api::PartialRequest>("partial");
  // The min_updated_usec of the first answer comes back as the checkpoint of the next request.
  // This is requests[0] because the first inbox call went to the other endpoint.
  EXPECT_EQ(requests[0].min_updated_usec(), 1234);
  EXPECT_TRUE(requests[0].user_initiated());
  EXPECT_FALSE(api_.Requests<proto::api::PartialRequest>("zero-partial")[0].user_initiated());

  api_.set_answer([](const FakeApi::Call&, google::protobuf::Message*) { return 502; });
  EXPECT_FALSE(application_->UpdateInbox(/*user_initiated=*/false));
}

TEST_F(ApplicationTest, NotificationsComeOnlyFromTheNotificationSource) {
  proto::api::SyncerResponse response;
  response.mutable_payloads()->add_notifications();
  response.mutable_payloads()->add_notifications();
  const struct {
    Source_Type source;
    Source_Type notification_source;
    // One entry for each ShowNotifications call, holding the length of its list: {2} is one call
    // with two notifications, {} is no call.
    std::vector<int> shown;
  } cases[] = {
      {Source::LISTEN, Source::LISTEN, {2}},
      {Source::NOTIFY, Source::LISTEN, {}},
      {Source::NOTIFY, Source::NOTIFY, {2}},
  };
  for (const auto& c : cases) {
    RecordingDelegate delegate;
    Application application(&api_, &database_, &delegate, "", false);
    if (c.notification_source != Source::LISTEN) {
      application.SetNotificationSource(c.notification_source);
    }
    const test::LogCapture log;
    EXPECT_TRUE(application.UpdateFromNetwork(response, c.source));
    EXPECT_EQ(delegate.notifications(), c.shown) << c.source;
    if (!c.shown.empty()) {
      EXPECT_THAT(log.Lines(LogLevel::DATA),
                  Contains(Source_Type_Name(c.source) + ": 2 NOTIFICATION"));
    }
  }
}

TEST_F(ApplicationTest, BulkPayloadsThatTheServiceAnnouncesAreLogged) {
  proto::api::SyncerResponse response;
  // Two of the three urls are equal, and the log line counts them all the same: 3, not 2.
  for (const char* url : {"bulk/1", "bulk/1", "bulk/2"}) response.add_resources()->set_url(url);
  const test::LogCapture log;
  EXPECT_TRUE(application_->UpdateFromNetwork(response, Source::PARTIAL));
  EXPECT_THAT(log.Lines(LogLevel::INFO), Contains("BULK Server sent 3 bulk payloads to download"));
}

TEST_F(ApplicationTest, FetchedRootIsMarkedInAgreementWithTheService) {
  Changes changes(Changes::LOCAL);
  ASSERT_TRUE(database_.storage()->Write(
      test::Parse<Document>("id: 'docAB000001' thread_id: 'thrAA000002'"), &changes));
  const struct {
    const char* root_id;
    const char* marked;  // Null for none.
  } cases[] = {
      {"thrAA000001", "thrAA000001"}, {"fldAO000001", "fldAO000001"},
      {"docAB000001", "thrAA000002"},  // A document, by its thread.
      {"docAB000009", nullptr},        // Not stored.
      {"usrAE000001", nullptr},        // A kind that has no checksummed root.
      {"thrAA00001", nullptr},         // Too short to be the service's.
  };
  const proto::api::SyncerResponse response;
  for (const auto& c : cases) {
    Changes network(Changes::NETWORK);
    // The response is empty, so the mark comes from the root id alone.
    EXPECT_TRUE(application_->UpdateFromNetwork(response, Source::PARTIAL, c.root_id, &network));
    if (c.marked) {
      EXPECT_TRUE(database_.checksum()->IsRootIdChecksummed(c.marked)) << c.root_id;
    }
  }
  // The document's mark went to its thread, so its own id must stay unmarked.
  EXPECT_FALSE(database_.checksum()->IsRootIdChecksummed("docAB000001"));
  EXPECT_FALSE(database_.checksum()->IsRootIdChecksummed("docAB000009"));
  EXPECT_FALSE(database_.checksum()->IsRootIdChecksummed("usrAE000001"));
  EXPECT_FALSE(database_.checksum()->IsRootIdChecksummed("thrAA00001"));
}

TEST_F(ApplicationTest, BacklogAndChecksumOfOneObjectAreAppliedFromTheirSources) {
  proto::api::SyncerResponse response;
  *response.mutable_payloads()->add_users() = test::Parse<User>("id: 'usrAE000001'");
  *response.mutable_payloads()->add_users() = test::Parse<User>("id: 'usrAE000002'");
  api_.set_answer(Answering(response));

  int count = -1;
  EXPECT_TRUE(application_->Backlog("thrAA000001", &count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(api_.Requests<proto::api::BacklogRequest>("backlog")[0].object_id(), "thrAA000001");
  // A null count is allowed, and without an object id the request leaves the field unset rather
  // than empty.
  EXPECT_TRUE(application_->Backlog(nullptr));
  EXPECT_FALSE(api_.Requests<proto::api::BacklogRequest>("backlog")[1].has_object_id());

  EXPECT_TRUE(application_->ChecksumObject("thrAA000001", true, "", 4));
  EXPECT_TRUE(application_->ChecksumObject("thrAA000001", false, "action", 5));
  const auto checks = api_.Requests<proto::api::ChecksumRequest>("checksum");
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_TRUE(checks[0].user_initiated());
  // An empty action id is left out of the request, not sent as an empty string.
  EXPECT_FALSE(checks[0].has_user_action_id());
  EXPECT_EQ(checks[0].user_action_sequence(), 4);
  EXPECT_EQ(checks[1].user_action_id(), "action");
  // Two backlogs and two checksums, one ApplyChanges each. The exact total holds because no loop
  // was started.
  EXPECT_EQ(delegate_.applied_changes().size(), 4u);

  api_.set_answer([](const FakeApi::Call&, google::protobuf::Message*) { return 500; });
  EXPECT_FALSE(application_->Backlog(&count));
  EXPECT_FALSE(application_->ChecksumObject("thrAA000001", true, "", 6));
  EXPECT_EQ(delegate_.applied_changes().size(), 4u);
}

TEST_F(ApplicationTest, DestroyedApplicationLeavesTheStoreAlone) {
  EXPECT_EQ(database_.network_delegate(), application_.get());
  application_.reset();  // Never started.
  // Both pointers must be cleared, or the database, which outlives the application, would be left
  // pointing at a destroyed object.
  EXPECT_EQ(database_.network_delegate(), nullptr);
  EXPECT_EQ(database_.storage()->network_delegate(), nullptr);
}

}  // namespace
}  // namespace syncer
