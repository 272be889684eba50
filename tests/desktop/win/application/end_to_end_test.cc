// The main road, through the public classes and real HTTP: a desktop host signs the stand-in
// service's user in, the editor reads and writes a chat, and the engine keeps the store in step
// with the service, across restarts, failures and shutdowns. Time is the manual clock's, so the
// loops wake only when a test moves it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "desktop/win/application/session.h"
#include "proto/api.pb.h"
#include "proto/handlers.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/database/database.h"
#include "syncer/core/storage/storage.h"
#include "tests/desktop/win/application/desktop_host.h"
#include "tests/standin/service.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/loops.h"
#include "tests/support/manual_clock.h"

namespace test {
namespace {

using standin::Service;
using testing::ElementsAre;
using testing::SizeIs;
using namespace std::chrono_literals;

// The engine's own ids for what the service has not named yet.
MATCHER(IsTemporary, "") { return arg.starts_with("temp:"); }

std::vector<std::string> Texts(const std::vector<syncer::Message>& messages) {
  std::vector<std::string> texts;
  for (const auto& message : messages) texts.push_back(message.text());
  return texts;
}

std::vector<std::string> MessageIds(const proto::api::SavePayloadsRequest& request) {
  std::vector<std::string> ids;
  for (const auto& message : request.payloads().messages()) ids.push_back(message.id());
  return ids;
}

class EndToEndTest : public testing::Test {
 protected:
  std::unique_ptr<DesktopHost> SignIn() {
    auto host = std::make_unique<DesktopHost>(service_, folder_.path());
    EXPECT_EQ(host->status(), tuvo::ApplicationBridge::InitStatus::OK);
    return host;
  }

  // The service's copies of the chat's messages with this text.
  std::vector<syncer::Message> AtTheService(const std::string& text) {
    std::vector<syncer::Message> found;
    for (const auto& message :
         service_.Inspect([&](const standin::World& world) { return world.Messages(chat_); })) {
      if (message.text() == text) found.push_back(message);
    }
    return found;
  }

  // Waits until the loops sleep between passes, and moves time `delay` on to wake the save loop.
  void WakeSavesAfter(std::chrono::microseconds delay) {
    clock_.AwaitSleepers(FOREGROUND_SLEEPERS_);
    clock_.Advance(delay);
  }

  static Service::Options OnTheManualClock() {
    Service::Options options;
    options.clock = [] { return syncer::timestamp(); };
    return options;
  }

  // Before everything that uses it, and after everything, as the engine's threads need it. The
  // service keeps the same time.
  ManualClock clock_;
  const TempFolder folder_;
  Service service_{OnTheManualClock()};
  const std::string chat_ = service_.AddChat("Grace Hopper", 3);
};

TEST_F(EndToEndTest, ColdStartFetchesTheInboxAndThenFollowsTheService) {
  const auto host = SignIn();
  host->StartUpdating();
  ASSERT_EQ(service_.Count("zero-partial"), 1);
  EXPECT_EQ(service_.Requests<proto::api::PartialRequest>("zero-partial")[0]
                .device_version()
                .device_type(),
            proto::http::Device::WINDOWS);
  const std::int64_t checkpoint =
      service_.Inspect([](const auto& world) { return world.sequence(); });

  syncer::LoadData_Request inbox;
  inbox.add_bulk_loads()->set_type(syncer::LoadData_Request_BulkLoad::INBOX);
  const syncer::LoadData_Response loaded = host->Load(inbox);
  ASSERT_THAT(loaded.indexes(), testing::Not(testing::IsEmpty()));
  EXPECT_EQ(loaded.indexes(0).name(), "Thread/all");
  EXPECT_THAT(
      loaded.indexes(0).entries(),
      ElementsAre(testing::Property(&syncer::LoadData_Response_Index_Entry::object_id, chat_)));
  const std::vector<syncer::Message> chat = host->OpenChat(chat_);
  EXPECT_THAT(Texts(chat), ElementsAre("Message 1", "Message 2", "Message 3"));
  const std::string grace = chat.at(0).author_id();

  // A frame of the websocket brings what someone else wrote; one of random bytes changes nothing.
  const std::string posted = service_.PostMessage(chat_, grace, "Are you there?");
  const std::vector<std::string> frames = service_.TakeFrames();
  ASSERT_THAT(frames, SizeIs(1));
  EXPECT_TRUE(host->UpdateFromWebsocket(frames[0]));
  EXPECT_FALSE(
      host->UpdateFromWebsocket("\x0a\x05"
                                "ab"));
  EXPECT_EQ(host->OpenChat(chat_).back().id(), posted);
  std::vector<std::string> announced;
  for (const auto& news : host->news()) {
    for (const auto& id : news.update_from_network().changes().ids()) announced.push_back(id);
  }
  EXPECT_THAT(announced, testing::Contains(posted));

  // The next inbox update asks for what changed since the checkpoint of the first.
  service_.PostMessage(chat_, grace, "Hello?");
  EXPECT_TRUE(host->UpdateInbox());
  const auto partials = service_.Requests<proto::api::PartialRequest>("partial");
  ASSERT_THAT(partials, SizeIs(1));
  EXPECT_EQ(partials[0].min_updated_usec(), checkpoint);
  EXPECT_THAT(Texts(host->OpenChat(chat_)),
              ElementsAre("Message 1", "Message 2", "Message 3", "Are you there?", "Hello?"));
}

TEST_F(EndToEndTest, MessageSentOfflineArrivesOnceAfterARestart) {
  std::string temp_id;
  {
    const auto host = SignIn();
    host->StartUpdating();
    service_.SetDown(true);
    temp_id = host->SendMessage(chat_, "Sent offline");
    ASSERT_THAT(temp_id, IsTemporary());
    EXPECT_EQ(host->OpenChat(chat_).back().id(), temp_id) << "the editor has it at once";
    ASSERT_TRUE(service_.AwaitCount("save-payloads", 1));
  }

  // The service is back, but the answer to the first save after the restart is lost on the way:
  // the engine has to send the message again, and the service to know it.
  service_.SetDown(false);
  service_.SetFate("save-payloads", Service::Fate::DROP);
  const auto host = SignIn();
  EXPECT_EQ(host->OpenChat(chat_).back().id(), temp_id) << "kept across the restart";
  host->StartUpdating();
  ASSERT_TRUE(service_.AwaitCount("save-payloads", 2));
  WakeSavesAfter(2s);

  const std::optional<std::string> real_id = host->AwaitRealId(temp_id);
  ASSERT_TRUE(real_id);
  const std::vector<syncer::Message> saved = AtTheService("Sent offline");
  ASSERT_THAT(saved, SizeIs(1));
  EXPECT_EQ(saved[0].id(), *real_id);
  const std::vector<syncer::Message> chat = host->OpenChat(chat_);
  EXPECT_THAT(Texts(chat), ElementsAre("Message 1", "Message 2", "Message 3", "Sent offline"));
  EXPECT_EQ(chat.back().id(), *real_id);
  EXPECT_EQ(service_.Count("save-payloads"), 3);
}

TEST_F(EndToEndTest, MessageSentDuringASaveGoesInTheNextOne) {
  const auto host = SignIn();
  host->StartUpdating();
  service_.SetFate("save-payloads", Service::Fate::HOLD);
  const std::string first = host->SendMessage(chat_, "First");
  ASSERT_TRUE(service_.AwaitHeld("save-payloads"));
  const std::string second = host->SendMessage(chat_, "Second");
  ASSERT_THAT(second, IsTemporary()) << "the editor never waits for the service";
  service_.Release("save-payloads");

  const std::optional<std::string> first_id = host->AwaitRealId(first);
  const std::optional<std::string> second_id = host->AwaitRealId(second);
  ASSERT_TRUE(first_id && second_id);
  const auto saves = service_.Requests<proto::api::SavePayloadsRequest>("save-payloads");
  ASSERT_THAT(saves, SizeIs(2));
  EXPECT_THAT(MessageIds(saves[0]), ElementsAre(first));
  EXPECT_THAT(MessageIds(saves[1]), ElementsAre(second));
  EXPECT_THAT(AtTheService("First"), SizeIs(1));
  EXPECT_THAT(AtTheService("Second"), SizeIs(1));
  const std::vector<syncer::Message> chat = host->OpenChat(chat_);
  ASSERT_THAT(chat, SizeIs(5));
  EXPECT_EQ(chat[3].id(), *first_id);
  EXPECT_EQ(chat[4].id(), *second_id);
}

TEST_F(EndToEndTest, FailedSavesBackOffAndWarnOfUnsavedChanges) {
  const auto host = SignIn();
  host->StartUpdating();
  // Whatever the failure, the claim is put back and sent again: an answer that does not parse,
  // one that never comes (though the service carried the save out), an error.
  service_.SetFate("save-payloads", Service::Fate::GARBLE);
  service_.SetFate("save-payloads", Service::Fate::DROP);
  service_.SetFate("save-payloads", Service::Fate::FAIL);
  const std::string first = host->SendMessage(chat_, "Patience");
  ASSERT_TRUE(service_.AwaitCount("save-payloads", 1));
  clock_.AwaitSleepers(FOREGROUND_SLEEPERS_);
  // A write during the back-off does not cut it short.
  const std::string second = host->SendMessage(chat_, "More patience");

  int attempts = 1;
  for (const auto delay : {2s, 4s, 8s}) {
    WakeSavesAfter(delay);
    ASSERT_TRUE(service_.AwaitCount("save-payloads", ++attempts));
  }
  ASSERT_TRUE(host->AwaitRealId(first) && host->AwaitRealId(second));

  // Each claim is numbered with the time at which it was made.
  const auto saves = service_.Requests<proto::api::SavePayloadsRequest>("save-payloads");
  std::vector<std::int64_t> claimed_after;
  for (const auto& save : saves) {
    claimed_after.push_back(save.client_sequence() - saves[0].client_sequence());
  }
  EXPECT_THAT(claimed_after, ElementsAre(0, 2'000'000, 6'000'000, 14'000'000));
  EXPECT_THAT(MessageIds(saves[1]), testing::UnorderedElementsAre(first, second));
  EXPECT_THAT(AtTheService("Patience"), SizeIs(1));
  EXPECT_THAT(AtTheService("More patience"), SizeIs(1));

  // Warned at the third failure, and the warning withdrawn by the success.
  const std::vector<syncer::UnsavedChanges> warnings = host->AwaitUnsavedChanges(2);
  ASSERT_THAT(warnings, SizeIs(2));
  ASSERT_THAT(warnings[0].unsaved_changes(), SizeIs(1));
  EXPECT_EQ(warnings[0].unsaved_changes(0).thread_id(), chat_);
  EXPECT_THAT(warnings[0].unsaved_changes(0).message_ids(),
              testing::UnorderedElementsAre(first, second));
  EXPECT_EQ(warnings[0].most_recent_response_status_code(), 500);
  EXPECT_EQ(warnings[1].ByteSizeLong(), 0u);
}

// A save that the service says it did not carry out is sent again, whatever else its head holds:
// a header line that reads like a switch's status line is a header.
TEST_F(EndToEndTest, SaveThatTheServiceRefusedIsSentAgainWhateverItsHeadHolds) {
  // Between the host and the service: the first save is answered here, with the service's error,
  // and every other request goes on to the service.
  std::atomic<bool> answered = false;
  std::promise<void> refused;
  const HttpServer front([&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/2/save-payloads" && !answered.exchange(true)) {
      proto::api::SyncerResponse error;
      error.mutable_error()->set_message("not saved");
      response.set_header("HTTP/1.1 101 Switching", "x");
      response.set_content(error.SerializeAsString(), "application/x-protobuf");
      refused.set_value();
      return;
    }
    httplib::Client service(service_.url());
    const httplib::Headers headers = {{"Authorization", request.get_header_value("Authorization")}};
    const httplib::Result passed =
        request.method == "GET"
            ? service.Get(request.path, headers)
            : service.Put(request.path, headers, request.body, "application/x-protobuf");
    ASSERT_TRUE(passed) << request.path;
    response.status = passed->status;
    response.set_content(passed->body, passed->get_header_value("Content-Type"));
  });
  const ServiceAccount account = {front.url(), service_.cdn_url(), service_.user_id(),
                                  service_.token()};
  const LogCapture log;
  std::string temp_id;
  {
    DesktopHost host(account, folder_.path());
    host.StartUpdating();
    temp_id = host.SendMessage(chat_, "Refused once");
    ASSERT_THAT(temp_id, IsTemporary());
    ASSERT_EQ(refused.get_future().wait_for(DesktopHost::PATIENCE_), std::future_status::ready);
    clock_.AwaitSleepers(FOREGROUND_SLEEPERS_);
    EXPECT_THAT(log.Errors(), testing::Contains("Save payloads failed: not saved"));
    EXPECT_EQ(host.OpenChat(chat_).back().id(), temp_id) << "kept after the refusal";

    WakeSavesAfter(2s);
    ASSERT_TRUE(host.AwaitRealId(temp_id));
  }
  EXPECT_THAT(AtTheService("Refused once"), SizeIs(1));
  const auto host = SignIn();
  EXPECT_THAT(Texts(host->OpenChat(chat_)),
              ElementsAre("Message 1", "Message 2", "Message 3", "Refused once"));
}

TEST_F(EndToEndTest, RefusedTokenOrTheEditorSignsTheUserOut) {
  // An expired token keeps the store; one that is no good has it deleted.
  for (const bool expired : {false, true}) {
    const TempFolder folder;
    Service service;
    DesktopHost host(service, folder.path());
    service.RevokeToken(expired);
    EXPECT_FALSE(host.UpdateInbox());
    EXPECT_EQ(host.AwaitSignOut(), !expired) << expired;
  }

  const auto host = SignIn();
  std::promise<bool> signed_out;
  host->window().SignOutDelegate = [&](bool delete_database) {
    signed_out.set_value(delete_database);
  };
  proto::bridge::FromJs sign_out;
  sign_out.set_op(proto::bridge::FromJs::SIGN_OUT);
  host->Post(sign_out);
  EXPECT_TRUE(signed_out.get_future().get());
}

TEST_F(EndToEndTest, ShutdownWithCallsInFlightLosesNothing) {
  std::string temp_id;
  std::size_t sent_in_burst = 0;
  {
    auto host = SignIn();
    host->StartUpdating();
    service_.SetFate("save-payloads", Service::Fate::HOLD);
    temp_id = host->SendMessage(chat_, "In flight");
    ASSERT_TRUE(service_.AwaitHeld("save-payloads"));

    // Calls queued as the window shuts down: each runs to its reply, or is refused without one.
    for (int i = 0; i < 10; ++i) host->PostMessage(chat_, "Burst");
    host->window().ShutDown();
    sent_in_burst = host->replies().size() - 1;

    // The session goes while the service still holds the save.
    auto destroyed = std::async(std::launch::async, [&] { host.reset(); });
    const bool in_time = destroyed.wait_for(DesktopHost::PATIENCE_) == std::future_status::ready;
    service_.Release("save-payloads");
    ASSERT_TRUE(in_time) << "Destroy waited for the service";
  }
  // The service carried the save out after the engine had given up on its answer.
  ASSERT_TRUE(service_.AwaitCount("save-payloads", 1));
  ASSERT_THAT(AtTheService("In flight"), SizeIs(1));

  const auto host = SignIn();
  EXPECT_THAT(host->OpenChat(chat_), SizeIs(4 + sent_in_burst));
  host->StartUpdating();
  const std::optional<std::string> real_id = host->AwaitRealId(temp_id);
  ASSERT_TRUE(real_id);
  EXPECT_EQ(AtTheService("In flight").at(0).id(), *real_id);
  ASSERT_TRUE(service_.AwaitCount("save-payloads", 2));
  EXPECT_THAT(AtTheService("In flight"), SizeIs(1));
  EXPECT_THAT(AtTheService("Burst"), SizeIs(sent_in_burst));
}

TEST_F(EndToEndTest, FoldersAndADocumentMadeOfflineAreSavedWhole) {
  syncer::Payload starred;
  starred.add_folders()->set_folder_class(proto::folders::FolderEnum::STARRED);
  const std::string starred_id = service_.Put(starred).front();
  std::string folder_id, collection_id, thread_id;
  {
    const auto host = SignIn();
    host->StartUpdating();
    service_.SetDown(true);

    proto::handlers::CreateSharedFolder_Request shared;
    shared.set_title("Plans");
    folder_id = host->Call<proto::handlers::CreateSharedFolder_Response>(
                        proto::handlers::CREATE_SHARED_FOLDER, shared)
                    .value_or(proto::handlers::CreateSharedFolder_Response())
                    .folder_id();
    ASSERT_THAT(folder_id, IsTemporary());

    proto::handlers::CreateDocument_Request document;
    document.set_title("Budget");
    document.set_folder_id(folder_id);
    thread_id = host->Call<proto::handlers::CreateDocument_Response>(
                        proto::handlers::CREATE_DOCUMENT, document)
                    .value_or(proto::handlers::CreateDocument_Response())
                    .thread_id();
    ASSERT_THAT(thread_id, IsTemporary());

    proto::handlers::CreateCollection_Request collection;
    collection.set_parent_id(starred_id);
    collection.set_title("Reading");
    collection.add_object_ids(thread_id);
    collection_id = host->Call<proto::handlers::CreateCollection_Response>(
                            proto::handlers::CREATE_COLLECTION, collection)
                        .value_or(proto::handlers::CreateCollection_Response())
                        .folder_id();
    ASSERT_THAT(collection_id, IsTemporary());

    syncer::LoadData_Request load;
    load.add_bulk_loads()->set_type(syncer::LoadData_Request_BulkLoad::THREAD);
    load.mutable_bulk_loads(0)->set_arg0(thread_id);
    const syncer::LoadData_Response loaded = host->Load(load);
    ASSERT_THAT(loaded.objects().documents(), SizeIs(1));
    const std::string document_id = loaded.objects().documents(0).id();

    // A paragraph, and a table of one cell, as the editor names what it makes.
    proto::handlers::UpdateFromEditor_Request edit;
    edit.set_thread_id(thread_id);
    edit.set_document_id(document_id);
    syncer::Section* text = edit.mutable_document_data()->add_sections();
    text->set_id("temp:C:text1");
    text->set_thread_id(thread_id);
    text->set_document_id(document_id);
    text->set_position("B");
    text->mutable_content()->mutable_text()->set_text("Rent");
    syncer::Section* cell = edit.mutable_document_data()->add_sections();
    cell->set_id("s:temp:C:row1;temp:C:col1");
    cell->set_thread_id(thread_id);
    cell->set_document_id(document_id);
    cell->mutable_content()->mutable_text()->set_text("1200");
    cell->mutable_parents()->add_ids("temp:C:row1");
    cell->mutable_parents()->add_ids("temp:C:col1");
    ASSERT_TRUE(host->Call<proto::handlers::UpdateFromEditor_Response>(
        proto::handlers::UPDATE_FROM_EDITOR, edit));
    ASSERT_TRUE(service_.AwaitCount("save-payloads", 1));

    service_.SetDown(false);
    WakeSavesAfter(2s);
    for (const std::string& temp_id : {folder_id, thread_id, collection_id}) {
      ASSERT_TRUE(host->AwaitRealId(temp_id)) << temp_id;
    }
  }

  // What the service now holds: the collection files the document, which has both sections.
  const std::vector<std::string> held = service_.Inspect([&](const standin::World& world) {
    const auto real = [&](const std::string& temp_id) {
      return world.RealId(temp_id).value_or(temp_id);
    };
    proto::api::SyncerResponse everything;
    world.Changes(0, &everything);
    std::vector<std::string> found;
    for (const auto& entry : everything.payloads().folder_objects()) {
      if (entry.folder_id() == real(collection_id) && entry.object_id() == real(thread_id)) {
        found.push_back("filed");
      }
    }
    for (const auto& section : everything.payloads().sections()) {
      if (section.thread_id() == real(thread_id)) found.push_back(section.content().text().text());
    }
    for (const auto& cells : everything.payloads().document_cell_sections()) {
      if (cells.thread_id() != real(thread_id)) continue;
      for (const auto& cell : cells.cell_sections()) found.push_back(cell.content().text().text());
    }
    return found;
  });
  EXPECT_THAT(held, ElementsAre("filed", "Rent", "1200"));

  syncer::Database database;
  leveldb::Status status;
  // The store that the session used: a host names it by the service's address, not the stand-in's.
  ASSERT_TRUE(database.Open(service_.user_id(), folder_.path(),
                            std::string(tuvo::DefaultApiBaseUrl()), false, false, &status, nullptr))
      << status.ToString();
  EXPECT_TRUE(status.ok()) << "opened a store that was not there: " << status.ToString();
  EXPECT_FALSE(database.IsDirty());
  std::vector<std::string> temporary;
  for (const auto kind :
       {proto::id::FOLDER, proto::id::THREAD, proto::id::DOCUMENT, proto::id::SECTION,
        proto::id::THREAD_MEMBER, proto::id::FOLDER_MEMBER, proto::id::FOLDER_OBJECT}) {
    database.storage()->ReadType(kind,
                                 [&](const leveldb::Slice& id, const google::protobuf::Message&) {
                                   if (syncer::ID::IsTempId(id.ToString()))
                                     temporary.push_back(id.ToString());
                                 });
  }
  EXPECT_THAT(temporary, testing::IsEmpty());
  EXPECT_TRUE(IsConsistent(database));
}

}  // namespace
}  // namespace test
