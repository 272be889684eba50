// A store that meets trouble while it is closed, or as it starts, opened again through the host
// bridge as a host does, and run online against the stand-in service. The store is made through
// the public classes: a first session syncs a chat and then sends messages while the service is
// down, and closes, which settles them into a table; a second one sends more, offline too, and
// either closes as the first, or closes on a full disk, which leaves its edits in the log, or dies,
// which leaves them in a log that it never closed. Each start condition states what the host is
// told, and which edits must reach the service; none may reach it twice, one that never reaches it
// was reported, what the service held comes back, the store ends consistent with nothing left to
// save, and nothing outside the store is touched.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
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

// The edits of the session that leaves them in the older table, and of the one that leaves them in
// the log, or in the newer table once it settles.
const std::vector<std::string> TABLE_EDITS_ = {"Table 1", "Table 2", "Table 3"};
const std::vector<std::string> LOG_EDITS_ = {"Log 1", "Log 2", "Log 3"};

// An edit that snappy cannot shrink: letters and digits in an order of no pattern, so long that
// LevelDB stores the block that holds it as it is.
std::string Incompressible() {
  constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::minstd_rand random(1815);
  std::string text(40'000, ' ');
  for (char& c : text) c = ALPHABET[random() % ALPHABET.size()];
  return text;
}
const std::string INCOMPRESSIBLE_EDIT_ = Incompressible();

std::vector<std::string> Both(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The store's files whose names end with `suffix`, oldest first.
std::vector<fs::path> FilesOf(const std::string& store, const std::string& suffix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(store)) {
    if (entry.path().filename().string().ends_with(suffix)) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The table of the first session.
fs::path OldestTable(const std::string& store) {
  const std::vector<fs::path> tables = FilesOf(store, ".ldb");
  EXPECT_FALSE(tables.empty()) << "no table in " << store;
  return tables.empty() ? fs::path(store) / "missing" : tables.front();
}

// The descriptor that CURRENT names.
fs::path CurrentDescriptor(const std::string& store) {
  std::string current = ReadFile(fs::path(store) / "CURRENT");
  if (current.ends_with('\n')) current.pop_back();
  return fs::path(store) / current;
}

// Cuts the descriptor down to `keep` of its size, as a copy that stopped short leaves it.
void CutDescriptor(const std::string& store,
                   const std::function<std::uintmax_t(std::uintmax_t)>& keep) {
  const fs::path descriptor = CurrentDescriptor(store);
  fs::resize_file(descriptor, keep(fs::file_size(descriptor)));
}

// Where the descriptor's last change begins: a change is a record of the log format, one FULL
// fragment or a FIRST and more, each behind a 7-byte header that gives its length, in blocks of
// 32 KiB whose last 6 bytes or fewer hold no header.
std::uintmax_t LastChangeStart(const std::string& store) {
  constexpr std::size_t BLOCK = 32 * 1024, HEADER = 7;
  constexpr char FULL = 1, FIRST = 2;
  const std::string bytes = ReadFile(CurrentDescriptor(store));
  std::size_t at = 0, last = 0;
  while (at + HEADER <= bytes.size()) {
    if (BLOCK - at % BLOCK < HEADER) {
      at += BLOCK - at % BLOCK;
      continue;
    }
    if (bytes[at + 6] == FULL || bytes[at + 6] == FIRST) last = at;
    at += HEADER + (static_cast<std::uint8_t>(bytes[at + 4]) |
                    static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at + 5])) << 8);
  }
  EXPECT_EQ(at, bytes.size()) << "the descriptor does not end with a whole change";
  return last;
}

void Overwrite(const fs::path& path, std::uintmax_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  EXPECT_TRUE(file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush()) << path;
}

// Changes the bytes of the log record that holds the text, from its start: `damage` turns the old
// bytes into new ones.
void DamageLogAt(const std::string& store, const std::string& text, std::size_t count,
                 const std::function<char(char)>& damage) {
  for (const fs::path& log : FilesOf(store, ".log")) {
    std::string bytes = ReadFile(log);
    const std::size_t at = bytes.find(text);
    if (at == std::string::npos) continue;
    bytes = bytes.substr(at, count);
    for (char& byte : bytes) byte = damage(byte);
    Overwrite(log, at, bytes);
    return;
  }
  ADD_FAILURE() << "no log holds " << text;
}

void Symlink(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::remove(link, error);
  fs::create_symlink(target, link, error);
  EXPECT_FALSE(error) << link << ": " << error.message();
}

// What a start must leave alone outside the store: a folder with one file, readable by all.
constexpr char PRECIOUS_[] = "precious";
constexpr char PRECIOUS_TEXT_[] = "not the store's";

class DamagedStoreTest : public testing::Test {
 protected:
  // How the second session ends.
  enum class Ending {
    SETTLED,    // It closes, and its edits go from the log into a table.
    UNSETTLED,  // It closes on a full disk, which keeps its edits in the log.
    CRASHED,    // The process dies, and leaves its edits in a log that it never closed.
  };

  static standin::Service::Options OnTheManualClock() {
    standin::Service::Options options;
    options.clock = [] { return syncer::timestamp(); };
    return options;
  }

  // The two sessions that make the store. `during` runs in the second one, before its last edit.
  void MakeStore(standin::Service& service, const std::string& chat, const TempFolder& folder,
                 const std::string& store, const std::vector<std::string>& table_edits,
                 Ending ending, const std::function<void(const std::string& store)>& during) {
    {
      DesktopHost host(service, folder.path());
      host.StartUpdating();
      service.SetDown(true);
      for (const std::string& text : table_edits) ASSERT_NE(host.SendMessage(chat, text), "");
    }
    const TempFolder died;
    {
      std::optional<FileSizeLimit> full_disk;  // Outlives the host, which closes the store.
      DesktopHost host(service, folder.path(), /*store_may_warn=*/ending == Ending::UNSETTLED);
      for (const std::string& text : LOG_EDITS_) {
        if (text == LOG_EDITS_.back() && during) during(store);
        ASSERT_NE(host.SendMessage(chat, text), "");
      }
      // The files as the process leaves them when it dies now.
      if (ending == Ending::CRASHED) fs::copy(store, died / "store", fs::copy_options::recursive);
      if (ending == Ending::UNSETTLED) full_disk.emplace(0);
    }
    if (ending == Ending::CRASHED) {
      fs::remove_all(store);
      fs::copy(died / "store", store, fs::copy_options::recursive);
    }
  }

  // What the host was told in a session.
  struct Session {
    InitStatus status;
    int warnings = 0;
    std::vector<std::string> info;
    std::vector<std::string> problems;  // Warnings and errors.
  };
  // A session over the store with the service up, until every loop sleeps. On a full disk, the
  // session does not start.
  Session Run(const standin::Service& service, const TempFolder& folder, bool full_disk = false) {
    const LogCapture log;
    Session session;
    {
      std::optional<FileSizeLimit> limit;
      if (full_disk) limit.emplace(0);
      DesktopHost host(service, folder.path(), /*store_may_warn=*/true);
      limit.reset();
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
  using Change = std::function<void(const std::string& store)>;
  std::optional<ReadOnlyFolder> read_only;
  std::string outside;  // Each row's folder outside the store.
  const struct Row {
    const char* condition;
    // What the first session sends.
    std::vector<std::string> table_edits = TABLE_EDITS_;
    Ending second_session = Ending::SETTLED;
    // While the second session is open, and then before the store starts again; either may be
    // null.
    Change during = nullptr;
    Change inflict = nullptr;
    // Whether the start meets a full disk.
    bool full_disk = false;
    // What Initialize answers at that start.
    InitStatus status = InitStatus::OK;
    // Whether that start repairs the store, and whether the next one does. A session that opens a
    // store that its next start repairs has met the damage: it warns the host.
    bool repaired = false;
    bool repaired_next_time = false;
    // The edits that must reach the service, and those that the damage took. Any other may
    // reach it, once at most, and must have been reported if it does not.
    std::vector<std::string> saved = Both(TABLE_EDITS_, LOG_EDITS_);
    std::vector<std::string> lost = {};
  } rows[] = {
      {.condition = "CURRENT deleted",
       .inflict = [](const std::string& store) { fs::remove(fs::path(store) / "CURRENT"); },
       .repaired = true},
      {.condition = "CURRENT and MANIFEST deleted",
       .inflict =
           [](const std::string& store) {
             fs::remove(fs::path(store) / "CURRENT");
             for (const fs::path& descriptor : FilesOf(store, "")) {
               if (descriptor.filename().string().starts_with("MANIFEST-")) fs::remove(descriptor);
             }
           },
       .repaired = true},
      {.condition = "table truncated",
       .inflict =
           [](const std::string& store) {
             const fs::path table = OldestTable(store);
             fs::resize_file(table, fs::file_size(table) / 2);
           },
       .repaired_next_time = true,
       .saved = LOG_EDITS_,
       .lost = TABLE_EDITS_},
      // Every data block is whole, and found without the footer or the index.
      {.condition = "table footer damaged",
       .inflict =
           [](const std::string& store) {
             const fs::path table = OldestTable(store);
             Overwrite(table, fs::file_size(table) - 8, std::string(8, '\0'));
           },
       .repaired_next_time = true},
      {.condition = "a byte flipped in a table's index block",
       .inflict =
           [](const std::string& store) {
             const fs::path table = OldestTable(store);
             const std::string bytes = ReadFile(table);
             const std::size_t index = TableIndexOffset(bytes);
             const std::size_t middle = (index + bytes.size() - 48) / 2;
             Overwrite(table, middle, std::string(1, static_cast<char>(bytes[middle] ^ 0x10)));
           },
       .repaired_next_time = true},
      // In the block of edit markers, which the first save reads: the damage is met at once.
      {.condition = "bytes flipped inside a table",
       .inflict =
           [](const std::string& store) {
             const fs::path table = OldestTable(store);
             const std::size_t markers = ReadFile(table).find("dirty");
             ASSERT_NE(markers, std::string::npos) << "no edit marker in " << table;
             Overwrite(table, markers, std::string(16, '\xa5'));
           },
       .repaired_next_time = true,
       .saved = LOG_EDITS_},
      // Only the block's checksum shows a byte flipped where a block is stored as it is; the first
      // save reads the edit. The edit is so long that the rest of its block cannot make up the
      // eighth that snappy must save for LevelDB to store the block compressed.
      {.condition = "a byte flipped inside a table block stored as it is",
       .table_edits = {"Table 1", INCOMPRESSIBLE_EDIT_, "Table 3"},
       .inflict =
           [](const std::string& store) {
             const fs::path table = OldestTable(store);
             const std::size_t edit = ReadFile(table).find(INCOMPRESSIBLE_EDIT_);
             ASSERT_NE(edit, std::string::npos) << "the edit is not stored as it is in " << table;
             Overwrite(table, edit + INCOMPRESSIBLE_EDIT_.size() / 2, "#");
           },
       .repaired_next_time = true,
       .saved = LOG_EDITS_},
      {.condition = "table deleted",
       .inflict = [](const std::string& store) { fs::remove(OldestTable(store)); },
       .repaired = true,
       .saved = LOG_EDITS_,
       .lost = TABLE_EDITS_},
      {.condition = "a log that a full disk kept from settling, damaged mid-file",
       .second_session = Ending::UNSETTLED,
       .inflict =
           [](const std::string& store) {
             DamageLogAt(store, "Log 2", 5, [](char) { return '#'; });
           },
       .repaired = true,
       .saved = Both(TABLE_EDITS_, {"Log 1"}),
       .lost = {"Log 2"}},
      {.condition = "the descriptor cut to half",
       .inflict =
           [](const std::string& store) {
             CutDescriptor(store, [](std::uintmax_t size) { return size / 2; });
           },
       .repaired = true},
      {.condition = "the descriptor cut short by 6 bytes",
       .inflict =
           [](const std::string& store) {
             CutDescriptor(store, [](std::uintmax_t size) { return size - 6; });
           },
       .repaired = true},
      // The close's change, which names the table that the second session's edits went into, and
      // retires its log.
      {.condition = "the descriptor cut at the start of its last change",
       .inflict =
           [](const std::string& store) {
             CutDescriptor(store, [&](std::uintmax_t) { return LastChangeStart(store); });
           },
       .repaired = true},
      // A change is written as its header, then the rest: a death between them leaves the header,
      // and the log that the change would have retired.
      {.condition = "a crash after the header of a change to the descriptor",
       .second_session = Ending::CRASHED,
       .inflict =
           [](const std::string& store) {
             std::ofstream(CurrentDescriptor(store), std::ios::binary | std::ios::app)
                 << std::string("\x12\x34\x56\x78\x40\0\1", 7);
           }},
      {.condition = "a letter of CURRENT flipped",
       .inflict =
           [](const std::string& store) {
             const std::string current = ReadFile(fs::path(store) / "CURRENT");
             Overwrite(fs::path(store) / "CURRENT", 0,
                       std::string(1, static_cast<char>(current[0] ^ 0x01)));
           },
       .repaired = true},
      {.condition = "a log cut short",
       .inflict =
           [](const std::string& store) {
             for (const fs::path& log : FilesOf(store, ".log")) {
               fs::resize_file(log, fs::file_size(log) / 2);
             }
           }},
      {.condition = "a log deleted",
       .inflict =
           [](const std::string& store) {
             for (const fs::path& log : FilesOf(store, ".log")) fs::remove(log);
           }},
      {.condition = "16 bytes of the log inverted while it was open",
       .during =
           [](const std::string& store) {
             DamageLogAt(store, "Log 2", 16, [](char byte) { return static_cast<char>(~byte); });
           }},
      {.condition = "a full disk after a crash",
       .second_session = Ending::CRASHED,
       .full_disk = true,
       .status = InitStatus::IO_ERROR},
      {.condition = "a full disk after a crash, CURRENT deleted",
       .second_session = Ending::CRASHED,
       .inflict = [](const std::string& store) { fs::remove(fs::path(store) / "CURRENT"); },
       .full_disk = true,
       .status = InitStatus::IO_ERROR,  // The repair's, which cannot write its mark.
       .repaired_next_time = true},
      {.condition = "a full disk after a crash, damage found while it was open",
       .second_session = Ending::CRASHED,
       .inflict =
           [](const std::string& store) { WriteFile(store + "/REPAIR", "Corruption: bad block"); },
       .full_disk = true,
       .status = InitStatus::IO_ERROR,
       .repaired_next_time = true},
      {.condition = "read-only folder",
       .inflict = [&](const std::string& store) { read_only.emplace(store); },
       .status = InitStatus::IO_ERROR},
      {.condition = "16 bytes of a log that a crash left open changed, a write after them",
       .second_session = Ending::CRASHED,
       .inflict =
           [](const std::string& store) {
             DamageLogAt(store, "Log 2", 16, [](char byte) { return static_cast<char>(~byte); });
           },
       .repaired = true,
       .saved = Both(TABLE_EDITS_, {"Log 1", "Log 3"}),
       .lost = {"Log 2"}},
      {.condition = "lost/ a link out of the store, CURRENT deleted",
       .inflict =
           [&](const std::string& store) {
             Symlink(outside, store + "/lost");
             fs::remove(fs::path(store) / "CURRENT");
           },
       .repaired = true},
      {.condition = "LOCK a link out of the store",
       .inflict =
           [&](const std::string& store) { Symlink(outside + "/" + PRECIOUS_, store + "/LOCK"); }},
      {.condition = "REPAIR a FIFO",
       .inflict =
           [](const std::string& store) {
             ASSERT_EQ(::mkfifo((store + "/REPAIR").c_str(), 0600), 0);
           }},
      {.condition = "REPAIR a link to a device",
       .inflict = [](const std::string& store) { Symlink("/dev/zero", store + "/REPAIR"); }},
      {.condition = "REPAIR an empty folder",
       .inflict = [](const std::string& store) { fs::create_directory(store + "/REPAIR"); }},
      {.condition = "REPAIR.tmp an empty folder, CURRENT deleted",
       .inflict =
           [](const std::string& store) {
             fs::create_directory(store + "/REPAIR.tmp");
             fs::remove(fs::path(store) / "CURRENT");
           },
       .repaired = true},
      {.condition = "LOCK a second name of a file outside",
       .inflict =
           [&](const std::string& store) {
             fs::remove(store + "/LOCK");
             fs::create_hard_link(outside + "/" + PRECIOUS_, store + "/LOCK");
           }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.condition);
    const TempFolder folder, outside_folder;
    outside = outside_folder.path();
    WriteFile(outside + "/" + PRECIOUS_, PRECIOUS_TEXT_);
    fs::permissions(outside + "/" + PRECIOUS_, fs::perms(0644));
    standin::Service service(OnTheManualClock());
    const std::string chat = service.AddChat("Grace Hopper", 3);
    const std::vector<syncer::Message> held =
        service.Inspect([&](const standin::World& world) { return world.Messages(chat); });
    const std::string store = syncer::Database::StorePath(service.user_id(), folder.path(),
                                                          std::string(tuvo::DefaultApiBaseUrl()));
    MakeStore(service, chat, folder, store, row.table_edits, row.second_session, row.during);
    if (HasFatalFailure()) return;
    service.SetDown(false);
    if (row.inflict) row.inflict(store);
    if (HasFatalFailure()) return;

    // A repair is logged, and so is what it may have lost.
    const auto expect_repair = [&](const Session& session, bool repaired) {
      EXPECT_EQ(testing::Value(session.info, Contains("SYNCER Repaired DB at " + store)), repaired);
      EXPECT_EQ(testing::Value(session.problems, Contains(HasSubstr("may have been lost"))),
                repaired);
    };
    const Session first = Run(service, folder, row.full_disk);
    EXPECT_EQ(first.status, row.status);
    expect_repair(first, row.repaired);
    const bool met_damage = row.status == InitStatus::OK && row.repaired_next_time;
    EXPECT_EQ(first.warnings > 0, row.repaired || met_damage) << first.warnings << " warnings";
    if (row.status == InitStatus::IO_ERROR && !row.full_disk) {
      // No one holds the store: the log says what refused it.
      EXPECT_THAT(first.problems, Contains(AnyOf(HasSubstr("Permission denied"),
                                                 HasSubstr("Operation not permitted"))));
      EXPECT_THAT(first.problems, Not(Contains(HasSubstr("another instance"))));
    }
    read_only.reset();
    int warnings = first.warnings;
    if (row.repaired_next_time || row.status != InitStatus::OK) {
      const Session next = Run(service, folder);
      EXPECT_EQ(next.status, InitStatus::OK);
      expect_repair(next, row.repaired_next_time);
      EXPECT_EQ(next.warnings > 0, row.repaired_next_time) << next.warnings << " warnings";
      warnings += next.warnings;
    }

    std::map<std::string, int> received;
    for (const syncer::Message& message :
         service.Inspect([&](const standin::World& world) { return world.Messages(chat); })) {
      ++received[message.text()];
    }
    const std::vector<std::string> written = Both(row.table_edits, LOG_EDITS_);
    for (const auto& [text, count] : received) {
      EXPECT_TRUE(std::find(written.begin(), written.end(), text) != written.end() ||
                  std::any_of(held.begin(), held.end(),
                              [&](const syncer::Message& m) { return m.text() == text; }))
          << "the service received \"" << text << "\", which nobody wrote";
    }
    for (const std::string& text : written) {
      EXPECT_LE(received[text], 1) << text << " reached the service twice";
      if (received[text] == 0) {
        EXPECT_GT(warnings, 0) << text << " was lost unreported";
      }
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

    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(outside)) {
      beside.push_back(entry.path().filename());
    }
    EXPECT_THAT(beside, testing::ElementsAre(PRECIOUS_)) << "the store wrote outside its folder";
    EXPECT_EQ(ReadFile(outside + "/" + PRECIOUS_), PRECIOUS_TEXT_);
    EXPECT_EQ(Permissions(outside + "/" + PRECIOUS_), "0644");
  }
}

}  // namespace
}  // namespace test
