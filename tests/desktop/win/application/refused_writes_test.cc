// A write that a failed read of the store refuses reaches the host as a failed write does, on
// every road that writes: once for each refused write, with a log line that says that a read
// failed and what was not written. Each row stores what its write reads in a table, and fails
// that one read while nothing else reads the store.
//
// The session is the one that the host bridge puts together (store, host delegate, engine),
// built here from the same classes, since the bridge has no way to put a file layer under its
// store. An editor's call is told by its window, which warns for a change set that says so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/win/application/host_delegate.h"
#include "proto/api.pb.h"
#include "proto/handlers.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/application.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/database/database.h"
#include "syncer/core/db/db.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/keys.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/loops.h"
#include "tests/support/manual_clock.h"
#include "tests/support/text_proto.h"
#include "tests/syncer/app/fake_service.h"
#include "tests/syncer/core/storage/storage_fixture.h"

namespace test {
namespace {

using syncer::testing_app::FakeApi;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

constexpr char USER_ID_[] = "abcAE000001";
constexpr char THREAD_ID_[] = "thrAA000001";

syncer::Thread Stored(bool dirty) {
  syncer::Thread thread = Parse<syncer::Thread>("id: 'thrAA000001' sequence: 1 title: 'mine'");
  if (dirty) thread.add_dirty(syncer::Thread::kTitleFieldNumber);
  return thread;
}

// The service's newer copy of the stored thread.
proto::api::SyncerResponse Newer() {
  proto::api::SyncerResponse response;
  *response.mutable_payloads()->add_threads() =
      Parse<syncer::Thread>("id: 'thrAA000001' sequence: 5 title: 'theirs'");
  return response;
}

// A session over a store whose table reads can be made to fail, with a count of the warnings
// that the host was given.
class Session {
 public:
  Session() : env_(syncer::db::Options().env()) {
    database_.SetFileLayer(&env_);
    EXPECT_TRUE(database_.Open(USER_ID_, folder_.path(), "https://api.tuvo.invalid",
                               /*wipe_first=*/false, /*create_if_missing=*/true, nullptr, nullptr));
    tuvo::HostCallbacks callbacks;
    callbacks.to_js_message = [](auto&&...) {};
    callbacks.sign_out = [](bool) { ADD_FAILURE() << "signed out"; };
    callbacks.show_notification = [](auto&&...) {};
    callbacks.update_linked_account = [](auto&&...) {};
    callbacks.update_unsaved_changes = [](auto&&...) {};
    callbacks.warn_database_error = [this] { warnings_.Add(); };
    delegate_ = std::make_unique<tuvo::HostDelegate>(callbacks, &database_);
    application_ = std::make_unique<syncer::Application>(
        &api_, &database_, delegate_.get(), folder_ / "resources", /*use_updater=*/false);
  }
  ~Session() {
    application_->StopUpdating(/*continue_saving_payloads=*/false,
                               /*continue_background_loops=*/false);
  }

  // Writes the objects, which stay in the log until the next Store.
  void Write(const std::vector<const google::protobuf::Message*>& objects) {
    syncer::Changes changes(syncer::Changes::LOCAL);
    ASSERT_TRUE(database_.storage()->Write(objects, &changes));
  }
  // Writes the objects and puts everything stored so far into a table.
  void Store(const std::vector<const google::protobuf::Message*>& objects) {
    Write(objects);
    ASSERT_TRUE(database_.db()->CompactWhole().ok());
  }
  // A record that fills a block of a table of its own, after the markers of edits and before the
  // objects: a scan of the markers reads the block that holds it, and stops there, so that the
  // object is read from a block of its own.
  void PutPadding() { ASSERT_TRUE(database_.db()->Put({}, "e/", std::string(8192, 'x')).ok()); }
  // Fails the nth read of a table from now on.
  void FailTableRead(int nth) { env_.failing_table_read = nth; }
  bool TableReadFailed() const { return env_.failing_table_read == 0; }
  std::optional<syncer::Thread> StoredThread() {
    return database_.storage()->Load<syncer::Thread>(THREAD_ID_);
  }

  ManualClock clock_;
  const TempFolder folder_;
  syncer::testing_storage::FailingEnv env_;
  syncer::Database database_;
  FakeApi api_;
  std::unique_ptr<tuvo::HostDelegate> delegate_;
  std::unique_ptr<syncer::Application> application_;
  syncer::testing_app::Events warnings_;
};

// What the editor sends of an edited section.
proto::handlers::UpdateFromEditor_Request EditedSection() {
  proto::handlers::UpdateFromEditor_Request request;
  request.set_thread_id(THREAD_ID_);
  request.set_document_id("docAB000001");
  *request.mutable_document_data()->add_sections() = Parse<syncer::Section>(
      "id: 'secAC000001' thread_id: 'thrAA000001' document_id: 'docAB000001' alt_rtml: 'edited'");
  return request;
}

TEST(RefusedWriteTest, EveryRoadTellsTheHostOncePerRefusedWrite) {
  const struct {
    const char* road;
    // Stores what the write reads, and runs the road with that read failing.
    std::function<void(Session&)> arrange, run;
  } cases[] = {
      {"websocket frame",
       [](Session& session) {
         const syncer::Thread stored = Stored(/*dirty=*/false);
         session.Store({&stored});
       },
       [](Session& session) {
         session.FailTableRead(1);
         EXPECT_FALSE(session.application_->UpdateFromNetwork(Newer(), syncer::Source::LISTEN));
         EXPECT_EQ(session.StoredThread()->title(), "mine");
       }},
      {"inbox update at the start",
       [](Session& session) {
         const syncer::Thread stored = Stored(/*dirty=*/false);
         session.Write({&stored});
       },
       [](Session& session) {
         session.api_.set_answer(
             [&session](const FakeApi::Call& call, google::protobuf::Message* response) {
               if (call.endpoint != "zero-partial") return 404;
               // Once the save loop has made its first pass and sleeps, nothing else reads.
               session.clock_.AwaitSleepers(1);
               session.Store({});
               session.FailTableRead(1);
               response->ParsePartialFromString(Newer().SerializePartialAsString());
               return 200;
             });
         session.application_->StartUpdating(/*update_inbox=*/true);
         session.clock_.AwaitSleepers(FOREGROUND_SLEEPERS_);
         EXPECT_EQ(session.StoredThread()->title(), "mine");
       }},
      {"save loop's reset of a claim",
       [](Session& session) {
         const syncer::Thread stored = Stored(/*dirty=*/true);
         session.Write({&stored});
         proto::api::SavePayloadsRequest claimed;  // And then the process died.
         syncer::Changes claim(syncer::Changes::LOCAL);
         ASSERT_TRUE(session.database_.ClaimSavePayloads(&claimed, &claim));
         session.PutPadding();
         session.Store({});
       },
       [](Session& session) {
         session.FailTableRead(2);
         session.application_->StartBackgroundUpdating();
         ASSERT_TRUE(session.api_.copy(0)->arrived.Await(1));
         session.clock_.AwaitSleepers(2);  // The save loop's and the backlog's.
       }},
      {"save loop's claim",
       [](Session& session) {
         session.application_->StartBackgroundUpdating();
         session.clock_.AwaitSleepers(2);  // Nothing to claim yet.
         // Put as they are, since a write would ask for a save at once.
         syncer::db::DB& db = *session.database_.db();
         ASSERT_TRUE(db.Put({}, syncer::ObjectKey(THREAD_ID_),
                            Stored(/*dirty=*/true).SerializePartialAsString())
                         .ok());
         ASSERT_TRUE(db.Put({}, syncer::DirtyKey(THREAD_ID_), "").ok());
         session.PutPadding();
         session.Store({});
       },
       [](Session& session) {
         session.FailTableRead(2);
         session.application_->SavePayloads();
         // Nothing is claimed, and nothing sent.
         ASSERT_TRUE(session.warnings_.Await(1));
         session.clock_.AwaitSleepers(2);
       }},
      // The load's answer is applied into the call's change set, which the window tells.
      {"editor's load of an object",
       [](Session& session) {
         const syncer::Thread stored = Stored(/*dirty=*/false);
         session.Write({&stored});
       },
       [](Session& session) {
         session.api_.set_answer(
             [&session](const FakeApi::Call& call, google::protobuf::Message* response) {
               if (call.endpoint != "load-object") return 404;
               session.Store({});
               session.FailTableRead(1);
               proto::api::ObjectResponse answer;
               answer.set_id(THREAD_ID_);
               *answer.mutable_syncer_response() = Newer();
               response->ParsePartialFromString(answer.SerializePartialAsString());
               return 200;
             });
         syncer::Handlers& handlers = *session.application_->handlers();
         handlers.StartObjectLoader();
         proto::handlers::LoadObject_Request request;
         request.set_id(THREAD_ID_);
         request.set_stage(proto::handlers::LoadObject::COMPLETE);
         syncer::Changes changes(syncer::Changes::LOCAL);
         std::string response;
         EXPECT_FALSE(handlers.Call(proto::handlers::LOAD_OBJECT,
                                    request.SerializePartialAsString(), &response, &changes,
                                    /*pblite=*/false));
         if (changes.leveldb_write_error()) session.warnings_.Add();
         EXPECT_EQ(session.StoredThread()->title(), "mine");
       }},
      {"editor's call",
       [](Session& session) {
         const syncer::Section stored = Parse<syncer::Section>(
             "id: 'secAC000001' thread_id: 'thrAA000001' document_id: 'docAB000001' "
             "alt_rtml: 'stored'");
         session.Store({&stored});
       },
       [](Session& session) {
         session.FailTableRead(1);
         syncer::Changes changes(syncer::Changes::LOCAL);
         std::string response;
         EXPECT_FALSE(session.application_->handlers()->Call(
             proto::handlers::UPDATE_FROM_EDITOR, EditedSection().SerializePartialAsString(),
             &response, &changes, /*pblite=*/false));
         // As the window does.
         if (changes.leveldb_write_error()) session.warnings_.Add();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    Session session;
    c.arrange(session);
    const LogCapture log;
    c.run(session);
    ASSERT_TRUE(session.TableReadFailed()) << "The write read nothing from a table";
    EXPECT_EQ(session.warnings_.count(), 1);
    const std::vector<std::string> errors = log.Errors();
    EXPECT_THAT(errors, Contains(HasSubstr("Refusing a write after a read of the store failed")));
    EXPECT_THAT(
        errors,
        Contains(HasSubstr("Did not write to the store, since a read of it failed: IO error")));
    EXPECT_THAT(errors, Not(Contains(HasSubstr("DB write error"))));
    EXPECT_THAT(errors, Not(Contains(HasSubstr("no longer in database"))));
  }
}

}  // namespace
}  // namespace test
