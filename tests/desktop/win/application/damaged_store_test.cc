// A store damaged while it was closed, opened again through the host bridge as a host does, and
// run online against the stand-in service. The store is made through the public classes: a first
// session syncs a chat and then sends messages while the service is down, a second one sends more,
// offline too. So when the damage strikes, the first session's edits lie in the store's one table
// and the second's in its log. Each kind of damage states what the host is told, and which edits
// must reach the service; none may reach it twice, what the service held comes back, and the store
// ends consistent, with nothing left to save.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/win/application/session.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/database/database.h"
#include "tests/desktop/win/application/desktop_host.h"
#include "tests/standin/service.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/loops.h"
#include "tests/support/manual_clock.h"

namespace test {
namespace {

namespace fs = std::filesystem;
using InitStatus = tuvo::ApplicationBridge::InitStatus;
using testing::AnyOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// The edits of the session that leaves them in the table, and of the one that leaves them in the
// log.
const std::vector<std::string> TABLE_EDITS_ = {"Table 1", "Table 2", "Table 3"};
const std::vector<std::string> LOG_EDITS_ = {"Log 1", "Log 2", "Log 3"};

std::vector<std::string> Both(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The one file of the store whose name holds `part`.
fs::path FileOf(const std::string& store, const std::string& part) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(store)) {
    if (entry.path().filename().string().find(part) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  EXPECT_EQ(found.size(), 1u) << "files named *" << part << "*";
  return found.empty() ? fs::path(store) / "missing" : found[0];
}

void Overwrite(const fs::path& path, std::uintmax_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  EXPECT_TRUE(file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush()) << path;
}

// Damages the record of the log that holds the text, inside its payload.
void DamageLogAt(const std::string& store, const std::string& text) {
  const fs::path log = FileOf(store, ".log");
  const std::size_t at = ReadFile(log).find(text);
  ASSERT_NE(at, std::string::npos) << text;
  Overwrite(log, at, std::string(text.size(), '#'));
}

class DamagedStoreTest : public testing::Test {
 protected:
  static standin::Service::Options OnTheManualClock() {
    standin::Service::Options options;
    options.clock = [] { return syncer::timestamp(); };
    return options;
  }

  // The two sessions that make the store: the second leaves the first one's edits in a table.
  void MakeStore(standin::Service& service, const std::string& chat, const TempFolder& folder) {
    {
      DesktopHost host(service, folder.path());
      host.StartUpdating();
      service.SetDown(true);
      for (const std::string& text : TABLE_EDITS_) ASSERT_NE(host.SendMessage(chat, text), "");
    }
    DesktopHost host(service, folder.path());
    for (const std::string& text : LOG_EDITS_) ASSERT_NE(host.SendMessage(chat, text), "");
  }

  // What the host was told in a session.
  struct Session {
    InitStatus status;
    int warnings = 0;
    std::vector<std::string> info;
    std::vector<std::string> problems;  // Warnings and errors.
  };
  // A session over the store with the service up, until every loop sleeps.
  Session Run(const standin::Service& service, const TempFolder& folder) {
    const LogCapture log;
    Session session;
    {
      DesktopHost host(service, folder.path(), /*store_may_warn=*/true);
      session.status = host.status();
      if (session.status == InitStatus::OK) {
        host.StartUpdating();
        clock_.AwaitSleepers(FOREGROUND_SLEEPERS_);
      }
      session.warnings = host.store_warnings();
    }
    session.info = log.Lines(syncer::LogLevel::INFO);
    session.problems = log.Lines(syncer::LogLevel::WARN);
    for (std::string& line : log.Errors()) session.problems.push_back(std::move(line));
    return session;
  }

  ManualClock clock_;
};

TEST_F(DamagedStoreTest, HostIsToldAndEveryEditThatSurvivesIsSavedOnce) {
  std::optional<ReadOnlyFolder> read_only;
  const struct Row {
    const char* damage;
    std::function<void(const std::string& store)> inflict;
    // What Initialize answers over the damaged store.
    InitStatus status;
    // That Initialize repairs the store and warns; or else its session meets the damage, warns,
    // and the next one repairs.
    bool repaired_at_open;
    bool repaired_next_time;
    // The edits that must reach the service, and those that the damage took. Any other may
    // reach it, once at most.
    std::vector<std::string> saved;
    std::vector<std::string> lost;
  } rows[] = {
      {"CURRENT deleted",
       [](const std::string& store) { fs::remove(fs::path(store) / "CURRENT"); },
       InitStatus::OK,
       true,
       false,
       Both(TABLE_EDITS_, LOG_EDITS_),
       {}},
      {"CURRENT and MANIFEST deleted",
       [](const std::string& store) {
         fs::remove(fs::path(store) / "CURRENT");
         fs::remove(FileOf(store, "MANIFEST-"));
       },
       InitStatus::OK,
       true,
       false,
       Both(TABLE_EDITS_, LOG_EDITS_),
       {}},
      {"table truncated",
       [](const std::string& store) {
         const fs::path table = FileOf(store, ".ldb");
         fs::resize_file(table, fs::file_size(table) / 2);
       },
       InitStatus::OK, false, true, LOG_EDITS_, TABLE_EDITS_},
      {"table footer damaged",
       [](const std::string& store) {
         const fs::path table = FileOf(store, ".ldb");
         Overwrite(table, fs::file_size(table) - 8, std::string(8, '\0'));
       },
       InitStatus::OK, false, true, LOG_EDITS_, TABLE_EDITS_},
      {"bytes flipped inside a table",
       [](const std::string& store) {
         const fs::path table = FileOf(store, ".ldb");
         Overwrite(table, fs::file_size(table) / 2, std::string(16, '\xa5'));
       },
       InitStatus::OK,
       false,
       true,
       LOG_EDITS_,
       {}},
      {"log damaged mid-file",
       [](const std::string& store) { DamageLogAt(store, "Log 2"); },
       InitStatus::OK,
       true,
       false,
       Both(TABLE_EDITS_, {"Log 1"}),
       {"Log 2"}},
      {"table deleted", [](const std::string& store) { fs::remove(FileOf(store, ".ldb")); },
       InitStatus::OK, true, false, LOG_EDITS_, TABLE_EDITS_},
      {"read-only folder",
       [&](const std::string& store) { read_only.emplace(store); },
       InitStatus::IO_ERROR,
       false,
       false,
       Both(TABLE_EDITS_, LOG_EDITS_),
       {}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.damage);
    const TempFolder folder;
    standin::Service service(OnTheManualClock());
    const std::string chat = service.AddChat("Grace Hopper", 3);
    const std::vector<syncer::Message> held =
        service.Inspect([&](const standin::World& world) { return world.Messages(chat); });
    MakeStore(service, chat, folder);
    if (HasFatalFailure()) return;
    service.SetDown(false);
    const std::string store = syncer::Database::StorePath(service.user_id(), folder.path(),
                                                          std::string(tuvo::DefaultApiBaseUrl()));
    row.inflict(store);

    // A repair is logged, and so is what it may have lost.
    const auto expect_repair = [&](const Session& session, bool repaired) {
      EXPECT_EQ(testing::Value(session.info, Contains("SYNCER Repaired DB at " + store)), repaired);
      EXPECT_EQ(testing::Value(session.problems, Contains(HasSubstr("may have been lost"))),
                repaired);
    };
    const Session damaged = Run(service, folder);
    EXPECT_EQ(damaged.status, row.status);
    expect_repair(damaged, row.repaired_at_open);
    EXPECT_EQ(damaged.warnings > 0, row.repaired_at_open || row.repaired_next_time)
        << damaged.warnings << " warnings";
    if (row.status == InitStatus::IO_ERROR) {
      // No one holds the store: the log says what refused it.
      EXPECT_THAT(damaged.problems, Contains(AnyOf(HasSubstr("Permission denied"),
                                                   HasSubstr("Operation not permitted"))));
      EXPECT_THAT(damaged.problems, Not(Contains(HasSubstr("another instance"))));
    }
    read_only.reset();
    if (row.repaired_next_time || row.status != InitStatus::OK) {
      const Session next = Run(service, folder);
      EXPECT_EQ(next.status, InitStatus::OK);
      expect_repair(next, row.repaired_next_time);
      EXPECT_EQ(next.warnings > 0, row.repaired_next_time) << next.warnings << " warnings";
    }

    std::map<std::string, int> received;
    for (const syncer::Message& message :
         service.Inspect([&](const standin::World& world) { return world.Messages(chat); })) {
      ++received[message.text()];
    }
    for (const std::string& text : Both(TABLE_EDITS_, LOG_EDITS_)) {
      EXPECT_LE(received[text], 1) << text << " reached the service twice";
    }
    for (const std::string& text : row.saved) {
      EXPECT_EQ(received[text], 1) << text << " never reached the service";
    }
    for (const std::string& text : row.lost) {
      EXPECT_EQ(received[text], 0) << text << " came back from the damage";
    }

    syncer::Database database;
    leveldb::Status status;
    ASSERT_TRUE(database.Open(service.user_id(), folder.path(),
                              std::string(tuvo::DefaultApiBaseUrl()), false, true, &status,
                              nullptr))
        << status.ToString();
    EXPECT_TRUE(status.ok()) << status.ToString();
    EXPECT_FALSE(database.IsDirty()) << "edits are left unsaved";
    for (const syncer::Message& message : held) {
      syncer::Message stored;
      EXPECT_TRUE(database.LoadObject(message.id(), &stored, false))
          << "the service's " << message.text() << " did not come back";
    }
    EXPECT_TRUE(IsConsistent(database));
  }
}

}  // namespace
}  // namespace test
