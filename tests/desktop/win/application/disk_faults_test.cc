// A failing disk under a whole session. For rising N, the Nth operation of the store's file layer
// fails, once or for good, while the editor sends messages and edits a document and its cells, and
// the engine saves to the stand-in service on the manual clock. Nothing aborts; every loop waits
// its delay between failed passes; a handler call whose write failed says so, and raises the write
// warning; and once the store is opened again on a sound disk, it holds everything that the editor
// was told had succeeded, and is consistent.
//
// The session is the one that the host bridge puts together (store, host delegate, transport,
// engine), built here from the same classes: the bridge has no way to put a file layer under its
// store, and should not have one for tests alone.
//
// The fault points are seeded: TUVO_FAULT_POINTS sets how many (24 by default), TUVO_FAULT_SEED
// the seed. Each run prints its points.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "desktop/win/application/host_delegate.h"
#include "desktop/win/application/windowsapi.h"
#include "proto/api.pb.h"
#include "proto/handlers.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/application.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"
#include "syncer/leveldb_env/env.h"
#include "tests/standin/service.h"
#include "tests/support/consistency.h"
#include "tests/support/faulty_env.h"
#include "tests/support/files.h"
#include "tests/support/loops.h"
#include "tests/support/manual_clock.h"

namespace test {
namespace {

using namespace std::chrono_literals;
using Fault = FaultyEnv::Fault;

constexpr int DEFAULT_POINTS_ = 24;
constexpr unsigned DEFAULT_SEED_ = 20261228;
// Real time within which every loop must have gone to sleep: one that never does is spinning.
constexpr auto SETTLE_PATIENCE_ = 20s;
// What one pass of the save loop may send: a save, and another when the first left more to do.
constexpr int SAVES_PER_WAKE_ = 3;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// The service's time is the engine's.
standin::Service::Options OnTheManualClock() {
  standin::Service::Options options;
  options.clock = [] { return syncer::timestamp(); };
  return options;
}

// What one session made of its fault.
struct Outcome {
  std::int64_t operations = 0;
  std::int64_t failures = 0;
  bool opened = false;
  int failed_calls = 0;
  int warnings = 0;
  int saves = 0;
  // What the editor was told had succeeded.
  std::vector<std::string> acknowledged_texts;
  std::vector<std::string> acknowledged_threads;
  std::vector<std::string> acknowledged_sections;
  struct Cell {
    std::string thread_id;
    std::string row_id;
    std::string text;
  };
  std::vector<Cell> acknowledged_cells;
};

// One session over a fresh store and service, with `env` under the store.
class FaultySession {
 public:
  explicit FaultySession(Fault fault, std::int64_t at)
      : env_(&leveldb::Win32::Win32Env::instance(), fault, at), fault_(fault) {}

  Outcome Run() {
    Drive();
    outcome_.operations = env_.operations();
    outcome_.failures = env_.failures();
    outcome_.saves = service_.Count("save-payloads");
    return outcome_;
  }

  // Opens the store again, on the sound file layer, and checks what it holds.
  void CheckReopened() {
    syncer::Database database;
    leveldb::Status status;
    ASSERT_TRUE(database.Open(service_.user_id(), folder_.path(), service_.url(),
                              /*wipe_first=*/false, /*create_if_missing=*/true, &status, nullptr))
        << status.ToString();
    std::multiset<std::string> texts;
    database.storage()->ReadType(
        proto::id::MESSAGE, [&](const leveldb::Slice&, const google::protobuf::Message& object) {
          texts.insert(static_cast<const syncer::Message&>(object).text());
        });
    std::multiset<std::string> sections;
    database.storage()->ReadType(
        proto::id::SECTION, [&](const leveldb::Slice&, const google::protobuf::Message& object) {
          sections.insert(static_cast<const syncer::Section&>(object).content().text().text());
        });
    for (const std::string& text : outcome_.acknowledged_texts) {
      EXPECT_TRUE(texts.contains(text)) << "the message \"" << text << "\" is gone";
    }
    for (const std::string& thread_id : outcome_.acknowledged_threads) {
      syncer::Thread thread;
      EXPECT_TRUE(database.LoadObject(thread_id, &thread, /*follow_temp_ids=*/true))
          << "the document " << thread_id << " is gone";
    }
    for (const std::string& text : outcome_.acknowledged_sections) {
      EXPECT_TRUE(sections.contains(text)) << "the section \"" << text << "\" is gone";
    }
    for (const Outcome::Cell& cell : outcome_.acknowledged_cells) {
      std::vector<std::string> texts;
      syncer::CellChunk chunk;
      if (database.LoadCellChunk(cell.thread_id, cell.row_id, &chunk)) {
        for (const auto& row : chunk.rows()) {
          for (const auto& stored : row.cells()) {
            texts.push_back(stored.cell_section().content().text().text());
          }
        }
      }
      EXPECT_THAT(texts, testing::Contains(cell.text))
          << "the cell \"" << cell.text << "\" is gone";
    }
    EXPECT_TRUE(IsConsistent(database));
  }

 private:
  struct Reply {
    bool ok = false;
    std::string response;
  };

  void Drive() {
    syncer::Database database;
    database.SetFileLayer(&env_);
    leveldb::Status open_status, repair_status;
    outcome_.opened = database.Open(service_.user_id(), folder_.path(), service_.url(),
                                    /*wipe_first=*/false, /*create_if_missing=*/true, &open_status,
                                    &repair_status);
    if (!outcome_.opened) return;
    // As the bridge starts a session: a store that cannot be primed is not used.
    database.EnableThumbnailParcels();
    syncer::Payload primed;
    if (!database.InitializeObjects(&primed)) return;
    syncer::Changes indexed(syncer::Changes::LOCAL);
    database.InitializeIndexes(primed, &indexed);

    tuvo::HostCallbacks callbacks;
    callbacks.to_js_message = [](auto&&...) {};
    callbacks.sign_out = [](bool) { ADD_FAILURE() << "signed out"; };
    callbacks.show_notification = [](auto&&...) {};
    callbacks.update_linked_account = [](auto&&...) {};
    callbacks.update_unsaved_changes = [](auto&&...) {};
    callbacks.warn_database_error = [this] {
      ++warnings_;
      ++background_warnings_;
    };
    tuvo::HostDelegate delegate(callbacks, &database);
    syncer::WindowsAPI api(&delegate, service_.url(), service_.token(), service_.cdn_url(),
                           "tuvo-tests", [](proto::api::DeviceVersion*) {});
    {
      syncer::Application application(&api, &database, &delegate, folder_ / "resources",
                                      /*use_updater=*/false);
      application.SetNotificationSource(syncer::Source::NOTIFY);
      application.StartUpdating(/*update_inbox=*/true);
      Edit(application);
      application.StopUpdating(/*continue_saving_payloads=*/false,
                               /*continue_background_loops=*/false);
    }
    outcome_.warnings = warnings_;
  }

  // The editor's work, with the saves that follow it.
  void Edit(syncer::Application& application) {
    Send(application, "Before the fault");
    const std::string thread_id = CreateDocument(application, "Budget");
    if (!thread_id.empty()) WriteSection(application, thread_id, "Rent");
    WakeSaves(application, 2);

    // Someone else writes; the inbox update brings it into the store in the background.
    service_.PostMessage(chat_, grace_, "From Grace");
    service_.TakeFrames();
    // One that cannot be stored fails, and is asked for again from the old checkpoint next time.
    const bool refuses_writes = RefusesWrites();
    const bool updated = application.UpdateInbox(/*user_initiated=*/false);
    if (refuses_writes) {
      EXPECT_FALSE(updated) << "an inbox update that was not stored succeeded";
    }

    Send(application, "After the fault");
    if (!thread_id.empty()) WriteSection(application, thread_id, "Heat");
    WakeSaves(application, 4);
  }

  // Calls a handler as the editor's window does, and checks the reply against what the disk did.
  template <typename Request>
  Reply Call(syncer::Application& application, proto::handlers::Handler handler,
             const Request& request) {
    const std::int64_t refused_before = FaultyEnv::WriteFailuresOnThisThread();
    syncer::Changes changes(syncer::Changes::LOCAL);
    changes.set_cache_policy(syncer::Changes::CACHE_ALL_BUT_SECTIONS);
    Reply reply;
    reply.ok = application.handlers()->Call(handler, request.SerializePartialAsString(),
                                            &reply.response, &changes, /*pblite=*/false);
    const bool refused = FaultyEnv::WriteFailuresOnThisThread() > refused_before;
    // The window raises the write warning for a call whose change set is flagged.
    if (changes.leveldb_write_error()) {
      ++warnings_;
      EXPECT_FALSE(reply.ok) << proto::handlers::Handler_Name(handler)
                             << " failed to write, and succeeded";
    }
    if (refused) {
      EXPECT_FALSE(reply.ok) << proto::handlers::Handler_Name(handler)
                             << " met a refused write, and succeeded";
      EXPECT_TRUE(changes.leveldb_write_error())
          << proto::handlers::Handler_Name(handler) << " met a refused write, and warned of none";
    }
    if (!reply.ok) ++outcome_.failed_calls;
    return reply;
  }

  void Send(syncer::Application& application, const std::string& text) {
    proto::handlers::SendMessage_Request request;
    request.mutable_message()->set_thread_id(chat_);
    request.mutable_message()->set_text(text);
    if (Call(application, proto::handlers::SEND_MESSAGE, request).ok) {
      outcome_.acknowledged_texts.push_back(text);
    }
  }

  std::string CreateDocument(syncer::Application& application, const std::string& title) {
    proto::handlers::CreateSharedFolder_Request shared;
    shared.set_title("Plans");
    const Reply folder = Call(application, proto::handlers::CREATE_SHARED_FOLDER, shared);
    proto::handlers::CreateSharedFolder_Response folder_response;
    if (!folder.ok || !folder_response.ParsePartialFromString(folder.response)) return "";

    proto::handlers::CreateDocument_Request request;
    request.set_title(title);
    request.set_folder_id(folder_response.folder_id());
    const Reply reply = Call(application, proto::handlers::CREATE_DOCUMENT, request);
    proto::handlers::CreateDocument_Response response;
    if (!reply.ok || !response.ParsePartialFromString(reply.response)) return "";
    outcome_.acknowledged_threads.push_back(response.thread_id());
    return response.thread_id();
  }

  void WriteSection(syncer::Application& application, const std::string& thread_id,
                    const std::string& text) {
    syncer::Thread thread;
    if (!application.database()->LoadObject(thread_id, &thread, /*follow_temp_ids=*/true)) return;
    proto::handlers::UpdateFromEditor_Request request;
    request.set_thread_id(thread.id());
    request.set_document_id(thread.document_id());
    syncer::Section* section = request.mutable_document_data()->add_sections();
    section->set_id("temp:C:" + text);
    section->set_thread_id(thread.id());
    section->set_document_id(thread.document_id());
    section->set_position(text);
    section->mutable_content()->mutable_text()->set_text(text);
    // And a cell of a table, in a row of its own, which the store keeps in the row's chunk.
    const std::string row_id = "temp:C:row" + text;
    syncer::Section* cell = request.mutable_document_data()->add_sections();
    cell->set_id("s:" + row_id + ";temp:C:col1");
    cell->set_thread_id(thread.id());
    cell->set_document_id(thread.document_id());
    cell->mutable_content()->mutable_text()->set_text(text + " cell");
    cell->mutable_parents()->add_ids(row_id);
    cell->mutable_parents()->add_ids("temp:C:col1");
    if (Call(application, proto::handlers::UPDATE_FROM_EDITOR, request).ok) {
      outcome_.acknowledged_sections.push_back(text);
      outcome_.acknowledged_cells.push_back({thread_id, row_id, cell->content().text().text()});
    }
  }

  // Lets the loops run `rounds` times: each time, every loop must be asleep, and then wakes once,
  // after the longest delay that a failing loop waits.
  // A save loop that wakes to a dirty store that refuses writes cannot claim, and tells the host.
  void WakeSaves(syncer::Application& application, int rounds) {
    for (int round = 0; round < rounds; ++round) {
      ASSERT_TRUE(clock_.AwaitSleepers(FOREGROUND_SLEEPERS_, SETTLE_PATIENCE_))
          << "a loop never went to sleep";
      const int saves = service_.Count("save-payloads");
      const bool unclaimable = RefusesWrites() && application.database()->IsDirty();
      const int warned = background_warnings_;
      clock_.Advance(10min);
      ASSERT_TRUE(clock_.AwaitSleepers(FOREGROUND_SLEEPERS_, SETTLE_PATIENCE_))
          << "a loop never went to sleep";
      EXPECT_LE(service_.Count("save-payloads") - saves, SAVES_PER_WAKE_)
          << "the save loop did not wait between its passes";
      if (unclaimable) {
        EXPECT_GT(background_warnings_, warned) << "a save that could not be claimed went unheard";
      }
    }
  }

  // Every write fails from now on.
  bool RefusesWrites() const { return fault_ == Fault::FOR_GOOD && env_.failures() > 0; }

  // Before everything that uses it, and after everything, as the engine's threads need it.
  ManualClock clock_;
  const TempFolder folder_;
  standin::Service service_{OnTheManualClock()};
  const std::string chat_ = service_.AddChat("Grace Hopper", 3);
  const std::string grace_ = service_.Inspect(
      [&](const standin::World& world) { return world.Messages(chat_).at(0).author_id(); });
  FaultyEnv env_;
  const Fault fault_;
  // The write warnings: all of them, and those that the host delegate raised for background work.
  std::atomic<int> warnings_ = 0;
  std::atomic<int> background_warnings_ = 0;
  Outcome outcome_;
};

class DiskFaultsTest : public testing::TestWithParam<Fault> {};

TEST_P(DiskFaultsTest, SessionSurvivesTheNthFileOperationFailing) {
  // A sound run first, to learn how many operations a session takes. One session at a time, as
  // each has the process's clock.
  Outcome baseline;
  {
    FaultySession sound(Fault::NONE, 0);
    baseline = sound.Run();
    ASSERT_TRUE(baseline.opened);
    ASSERT_EQ(baseline.failed_calls, 0);
    ASSERT_EQ(baseline.warnings, 0);
    sound.CheckReopened();
  }

  const int points = Setting("TUVO_FAULT_POINTS", DEFAULT_POINTS_);
  const unsigned seed = static_cast<unsigned>(Setting("TUVO_FAULT_SEED", DEFAULT_SEED_));
  std::mt19937 random(seed);
  // Rising points that cover the whole session, from the first operation of the open.
  const std::int64_t span = baseline.operations;
  std::vector<std::int64_t> at = {1};
  for (int i = 1; i < points; ++i) {
    at.push_back(at.back() + 1 +
                 std::uniform_int_distribution<std::int64_t>(0, 2 * span / points)(random));
  }
  std::cout << "seed " << seed << ", " << span << " operations in a sound session\n";
  for (const std::int64_t n : at) {
    SCOPED_TRACE(testing::Message() << "operation " << n << ", seed " << seed);
    FaultySession session(GetParam(), n);
    const Outcome outcome = session.Run();
    std::cout << "  at " << n << ": " << outcome.failures << " failed of " << outcome.operations
              << (outcome.opened ? "" : ", not opened") << ", " << outcome.failed_calls
              << " calls failed, " << outcome.warnings << " warnings, " << outcome.saves
              << " saves\n";
    session.CheckReopened();
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(, DiskFaultsTest, testing::Values(Fault::ONCE, Fault::FOR_GOOD),
                         [](const auto& info) {
                           return info.param == Fault::ONCE ? "Once" : "ForGood";
                         });

}  // namespace
}  // namespace test
