// Kills a desktop host with SIGKILL again and again while its editor sends messages and edits
// documents and their cells and the engine syncs them. After each kill the store must open as it
// is, be consistent, and keep every edit for which the editor was told of success, unless a later
// one replaced it. At the end a host syncs over a calm network, and the service holds the same as
// the store, with nothing created twice.
//
// The host is this binary again, playing the role "kill-host" with its orders in a file: it writes
// a line on a pipe for each edit that succeeded. The stand-in service runs in the test's own
// process, so that it outlives every kill, and fails or drops a few requests meanwhile. TUVO_KILLS
// sets the number of kills, and TUVO_SEED the seed of the run.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/win/application/session.h"
#include "proto/handlers.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/type.h"
#include "syncer/core/storage/storage.h"
#include "tests/desktop/win/application/desktop_host.h"
#include "tests/standin/service.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"
#include "tests/support/roles.h"

namespace test {
namespace {

using namespace std::chrono_literals;
using standin::Service;

// Names the file of a child's orders.
constexpr char ORDERS_VARIABLE_[] = "TUVO_KILL_ORDERS";
constexpr char KILL_HOST_[] = "kill-host";
constexpr char KILLS_VARIABLE_[] = "TUVO_KILLS";
constexpr char SEED_VARIABLE_[] = "TUVO_SEED";
constexpr int DEFAULT_KILLS_ = 8;
constexpr std::uint32_t DEFAULT_SEED_ = 1;
// A child is killed at a moment between its start and this long after.
constexpr int LONGEST_LIFE_MS_ = 1500;
// A child that is never killed stops editing after this long.
constexpr auto LONGEST_EDITING_ = 60s;
// The values of one child's edits lie above those of every child before it.
constexpr std::int64_t VALUES_PER_CHILD_ = 1'000'000;
// The pipe's number in the child.
constexpr int CHILD_PIPE_ = 3;

// A section or a cell of a document, as the editor names it. A cell's id begins with "s:".
struct Target {
  std::string thread_id;
  std::string document_id;
  std::string id;
};

bool IsCell(const std::string& id) { return id.starts_with("s:"); }

std::string MessageText(std::int64_t value) { return "Kill message " + std::to_string(value); }
std::string DocumentTitle(std::int64_t value) { return "Kill document " + std::to_string(value); }

// What the test tells a child, in a file of words.
struct Orders {
  ServiceAccount account;
  std::string folder;
  std::uint32_t seed = 0;
  std::int64_t first_value = 0;
  std::string chat_id;
  std::string folder_id;  // Where new documents go.
  Target document;        // The service's own document; no section.
  std::vector<Target> targets;

  std::string Write() const {
    std::ostringstream out;
    out << account.url << ' ' << account.cdn_url << ' ' << account.user_id << ' ' << account.token
        << ' ' << folder << ' ' << seed << ' ' << first_value << ' ' << chat_id << ' ' << folder_id
        << ' ' << document.thread_id << ' ' << document.document_id << ' ' << targets.size();
    for (const Target& t : targets)
      out << ' ' << t.thread_id << ' ' << t.document_id << ' ' << t.id;
    return out.str();
  }

  static Orders Read(const std::string& line) {
    std::istringstream in(line);
    Orders orders;
    std::size_t count = 0;
    in >> orders.account.url >> orders.account.cdn_url >> orders.account.user_id >>
        orders.account.token >> orders.folder >> orders.seed >> orders.first_value >>
        orders.chat_id >> orders.folder_id >> orders.document.thread_id >>
        orders.document.document_id >> count;
    orders.targets.resize(count);
    for (Target& t : orders.targets) in >> t.thread_id >> t.document_id >> t.id;
    EXPECT_TRUE(in) << line;
    return orders;
  }
};

// ---- The child ----

// The editor of one child: random edits, one after the other, each reported once it succeeded.
class KillEditor {
 public:
  KillEditor(const Orders& orders, DesktopHost& host)
      : orders_(orders), host_(host), random_(orders.seed), next_value_(orders.first_value) {
    targets_ = orders.targets;
    documents_.push_back(orders.document);
  }

  void EditFor(std::chrono::seconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      const int dice = Pick(100);
      if (dice < 35) {
        SendMessage();
      } else if (dice < 75 && !targets_.empty()) {
        EditTargets();
      } else if (dice < 98 || documents_.size() > 1) {
        AddTarget();
      } else {
        CreateDocument();
      }
    }
  }

 private:
  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

  // Written whole or not at all, as each line is shorter than a pipe's atomic write.
  static void Report(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(CHILD_PIPE_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  void SendMessage() {
    const std::int64_t value = next_value_++;
    if (!host_.SendMessage(orders_.chat_id, MessageText(value)).empty()) {
      Report("message " + std::to_string(value));
    }
  }

  // A few of the sections and cells of one document that were edited before, in one update.
  void EditTargets() {
    const Target& first = targets_[Pick(static_cast<int>(targets_.size()))];
    std::vector<std::pair<Target, std::int64_t>> edits = {{first, next_value_++}};
    for (int i = Pick(3); i > 0; --i) {
      const Target& other = targets_[Pick(static_cast<int>(targets_.size()))];
      if (other.thread_id == first.thread_id) edits.emplace_back(other, next_value_++);
    }
    Update(edits, /*created=*/false);
  }

  // A new section or cell in one of the documents that this child knows.
  void AddTarget() {
    const Target& document = documents_[Pick(static_cast<int>(documents_.size()))];
    const std::int64_t value = next_value_++;
    Target target = document;
    target.id = Pick(2) == 0
                    ? "temp:C:k" + std::to_string(value)
                    : "s:temp:C:r" + std::to_string(value) + ";temp:C:c" + std::to_string(Pick(3));
    if (Update({{target, value}}, /*created=*/true)) targets_.push_back(target);
  }

  void CreateDocument() {
    const std::int64_t value = next_value_++;
    proto::handlers::CreateDocument_Request request;
    request.set_title(DocumentTitle(value));
    request.set_folder_id(orders_.folder_id);
    const auto created = host_.Call<proto::handlers::CreateDocument_Response>(
        proto::handlers::CREATE_DOCUMENT, request);
    if (!created) return;
    Report("document " + std::to_string(value));

    syncer::LoadData_Request load;
    load.add_bulk_loads()->set_type(syncer::LoadData_Request_BulkLoad::THREAD);
    load.mutable_bulk_loads(0)->set_arg0(created->thread_id());
    const syncer::LoadData_Response loaded = host_.Load(load);
    if (loaded.objects().documents_size() == 1) {
      documents_.push_back({created->thread_id(), loaded.objects().documents(0).id(), ""});
    }
  }

  // The editor's UPDATE_FROM_EDITOR of the document of the first target, each target's text
  // becoming its value.
  bool Update(const std::vector<std::pair<Target, std::int64_t>>& edits, bool created) {
    proto::handlers::UpdateFromEditor_Request request;
    // The editor learns the service's ids as the engine tells it.
    const std::string thread_id = host_.RealIdOr(edits.front().first.thread_id);
    const std::string document_id = host_.RealIdOr(edits.front().first.document_id);
    request.set_thread_id(thread_id);
    request.set_document_id(document_id);
    for (const auto& [target, value] : edits) {
      syncer::Section* section = request.mutable_document_data()->add_sections();
      section->set_id(target.id);
      section->mutable_content()->mutable_text()->set_text(std::to_string(value));
      if (!created) continue;
      section->set_thread_id(thread_id);
      section->set_document_id(document_id);
      if (IsCell(target.id)) {
        section->mutable_parents()->add_ids(syncer::ID::GetRowId(target.id));
        section->mutable_parents()->add_ids(syncer::ID::GetColId(target.id));
      } else {
        section->set_position("B" + std::to_string(value));
      }
    }
    if (!host_.Call<proto::handlers::UpdateFromEditor_Response>(proto::handlers::UPDATE_FROM_EDITOR,
                                                                request)) {
      return false;
    }
    for (const auto& [target, value] : edits) {
      Report("edit " + target.thread_id + " " + target.document_id + " " + target.id + " " +
             std::to_string(value));
    }
    return true;
  }

  const Orders orders_;
  DesktopHost& host_;
  std::mt19937 random_;
  std::int64_t next_value_;
  std::vector<Target> documents_;
  std::vector<Target> targets_;
};

// The child of KillTest.AcknowledgedEditsSurviveKills.
void EditUntilKilled() {
  const char* orders_path = std::getenv(ORDERS_VARIABLE_);
  ASSERT_NE(orders_path, nullptr);
  const Orders orders = Orders::Read(ReadFile(orders_path));
  DesktopHost host(orders.account, orders.folder);
  ASSERT_EQ(host.status(), tuvo::ApplicationBridge::InitStatus::OK);
  host.StartUpdating();

  // What the service changed comes in while the editor works, as from a websocket.
  std::jthread inbox([&](std::stop_token stop) {
    std::mt19937 random(orders.seed + 1);
    while (!stop.stop_requested()) {
      host.UpdateInbox();
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 200)(random)));
    }
  });
  KillEditor(orders, host).EditFor(LONGEST_EDITING_);
}
const Role KILL_HOST_ROLE_(KILL_HOST_, &EditUntilKilled);

// ---- The test ----

int FromEnvironment(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : otherwise;
}

// The last lines of a child's log, for a failure message.
std::string Tail(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  constexpr std::size_t SHOWN_ = 30;
  std::string tail;
  for (std::size_t i = lines.size() > SHOWN_ ? lines.size() - SHOWN_ : 0; i < lines.size(); ++i) {
    tail += lines[i] + "\n";
  }
  return tail;
}

// The texts of the stored sections and cells by id, and the ids of those stored twice: a row
// left under a thread's temporary id beside the one under its server id.
struct StoredTexts {
  std::map<std::string, std::string> texts;
  std::set<std::string> twice;

  explicit StoredTexts(syncer::Database& database) {
    database.storage()->ReadAllObjects(
        [&](const syncer::Type&, const leveldb::Slice& id,
            const google::protobuf::Message& object) {
          const auto* section = dynamic_cast<const syncer::Section*>(&object);
          if (!section) return;
          if (!texts.emplace(id.ToString(), section->content().text().text()).second) {
            twice.insert(id.ToString());
          }
        },
        "");
  }
};

class KillTest : public testing::Test {
 protected:
  KillTest() {
    syncer::Payload folder;
    folder.add_folders()->set_title("Kill tests");
    folder_id_ = service_.Put(folder).front();
    // A folder at the top of its tree is the first on its path.
    folder.mutable_folders(0)->set_id(folder_id_);
    folder.mutable_folders(0)->set_full_path(folder_id_);
    service_.Put(folder);

    syncer::Payload thread;
    thread.add_threads()->set_title("Kill tests");
    document_.thread_id = service_.Put(thread).front();
    syncer::Payload document;
    document.add_documents()->set_thread_id(document_.thread_id);
    document_.document_id = service_.Put(document).front();
    thread.mutable_threads(0)->set_id(document_.thread_id);
    thread.mutable_threads(0)->set_document_id(document_.document_id);
    service_.Put(thread);
    syncer::Payload sections;
    for (int i = 0; i < 3; ++i) {
      syncer::Section* section = sections.add_sections();
      section->set_thread_id(document_.thread_id);
      section->set_document_id(document_.document_id);
      section->set_position("A" + std::to_string(i));
      section->mutable_content()->mutable_text()->set_text("0");
    }
    for (const std::string& id : service_.Put(sections)) {
      sections_.push_back({document_.thread_id, document_.document_id, id});
    }
    service_.TakeFrames();
  }

  // The store of the sessions, as it is; `status` says how its first opening went.
  bool OpenStore(syncer::Database& database, leveldb::Status* status) {
    return database.Open(service_.user_id(), folder_.path(), std::string(tuvo::DefaultApiBaseUrl()),
                         /*wipe_first=*/false, /*create_if_missing=*/true, status, nullptr);
  }

  // Runs a child until it is killed `life` after its start, and takes in what it reported.
  void RunChild(int round, std::uint32_t seed, std::chrono::milliseconds life) {
    Orders orders;
    orders.account = ServiceAccount::Of(service_);
    orders.folder = folder_.path();
    orders.seed = seed;
    orders.first_value = (round + 1) * VALUES_PER_CHILD_;
    orders.chat_id = chat_;
    orders.folder_id = folder_id_;
    orders.document = {document_.thread_id, document_.document_id, ""};
    for (const Target& section : sections_) {
      if (!edits_.contains(section.id)) orders.targets.push_back(section);
    }
    for (const auto& [id, acked] : edits_) orders.targets.push_back(acked.target);

    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    // Above the child's number, so that the dup2 below makes a copy that the child keeps.
    const int write_end = fcntl(pipe_ends[1], F_DUPFD_CLOEXEC, CHILD_PIPE_ + 1);
    close(pipe_ends[1]);
    ASSERT_GT(write_end, CHILD_PIPE_);
    const std::string orders_path = folder_ / "orders";
    WriteFile(orders_path, orders.Write());
    const pid_t pid = StartRole(KILL_HOST_, {std::string(ORDERS_VARIABLE_) + "=" + orders_path},
                                log_, {{write_end, CHILD_PIPE_}});
    close(write_end);
    ASSERT_GT(pid, 0);

    // Reads the reports until the kill, and then what the child wrote before it died.
    const auto kill_at = std::chrono::steady_clock::now() + life;
    bool killed = false;
    std::string pending;
    for (;;) {
      int wait_ms = -1;
      if (!killed) {
        wait_ms = static_cast<int>(
            std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          kill_at - std::chrono::steady_clock::now())
                                          .count()));
      }
      pollfd readable = {pipe_ends[0], POLLIN, 0};
      if (poll(&readable, 1, wait_ms) == 0) {
        kill(pid, SIGKILL);
        killed = true;
        continue;
      }
      char buffer[4096];
      const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
      if (count <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(count));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        TakeReport(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "The child ended before the kill, with status " << status << ":\n"
        << Tail(log_);
  }

  void TakeReport(const std::string& line) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    if (what == "message") {
      std::int64_t value = 0;
      in >> value;
      messages_.insert(MessageText(value));
    } else if (what == "document") {
      std::int64_t value = 0;
      in >> value;
      titles_.insert(DocumentTitle(value));
    } else if (what == "edit") {
      Acked acked;
      in >> acked.target.thread_id >> acked.target.document_id >> acked.target.id >> acked.value;
      edits_[acked.target.id] = acked;
    } else {
      ADD_FAILURE() << "A report of no kind: " << line;
    }
    ++reports_;
  }

  // The store as the last child left it: it opens as it is, is consistent, and holds what the
  // editor was told had succeeded. The targets learn the ids that the store now knows.
  testing::AssertionResult StoreKeepsWhatWasAcknowledged() {
    syncer::Database database;
    leveldb::Status status;
    if (!OpenStore(database, &status) || !status.ok()) {
      return testing::AssertionFailure()
             << "The store did not open as it was: " << status.ToString();
    }
    std::set<std::string> texts;
    database.storage()->ReadType(
        proto::id::MESSAGE, [&](const leveldb::Slice&, const google::protobuf::Message& object) {
          texts.insert(static_cast<const syncer::Message&>(object).text());
        });
    std::set<std::string> titles;
    database.storage()->ReadType(
        proto::id::DOCUMENT, [&](const leveldb::Slice&, const google::protobuf::Message& object) {
          titles.insert(static_cast<const syncer::Document&>(object).title());
        });
    const StoredTexts stored(database);

    testing::AssertionResult result = IsConsistent(database);
    const auto fail = [&](const std::string& line) {
      result = testing::AssertionFailure() << result.message() << "\n" << line;
    };
    for (const std::string& text : messages_) {
      if (!texts.contains(text)) fail("Lost: " + text);
    }
    for (const std::string& title : titles_) {
      if (!titles.contains(title)) fail("Lost: " + title);
    }
    for (const std::string& id : stored.twice) fail("Stored twice: " + id);
    for (auto& [id, acked] : edits_) {
      const auto found = stored.texts.find(id);
      if (found == stored.texts.end() || std::atoll(found->second.c_str()) < acked.value) {
        fail("Lost: " + id + " = " + std::to_string(acked.value) + ", stored " +
             (found == stored.texts.end() ? "nothing" : found->second));
      }
      // The editor of a new session reads the document under the ids that the store holds.
      syncer::Thread thread;
      if (database.storage()->Read(acked.target.thread_id, &thread, /*follow_temp_ids=*/true)) {
        acked.target.thread_id = thread.id();
      }
      syncer::Document document;
      if (database.storage()->Read(acked.target.document_id, &document,
                                   /*follow_temp_ids=*/true)) {
        acked.target.document_id = document.id();
      }
    }
    return result;
  }

  struct Acked {
    Target target;
    std::int64_t value = 0;
  };

  const TempFolder folder_;
  const std::string log_ = folder_ / "child.log";
  Service service_;
  const std::string chat_ = service_.AddChat("Grace Hopper", 3);
  std::string folder_id_;
  // The service's own document, and its sections.
  Target document_;
  std::vector<Target> sections_;
  // What the editors were told had succeeded: messages by text, documents by title, and the
  // newest value of each section and cell.
  std::set<std::string> messages_;
  std::set<std::string> titles_;
  std::map<std::string, Acked> edits_;
  int reports_ = 0;
};

TEST_F(KillTest, AcknowledgedEditsSurviveKills) {
  const int kills = FromEnvironment(KILLS_VARIABLE_, DEFAULT_KILLS_);
  const auto seed = static_cast<std::uint32_t>(FromEnvironment(SEED_VARIABLE_, DEFAULT_SEED_));
  std::mt19937 random(seed);
  const auto pick = [&](int below) {
    return std::uniform_int_distribution<int>(0, below - 1)(random);
  };

  for (int round = 0; round < kills; ++round) {
    // Some of the next requests fail, are carried out with their answer lost, or both.
    switch (pick(6)) {
      case 0:
        service_.SetFate("save-payloads", Service::Fate::DROP);
        break;
      case 1:
        service_.SetFate("save-payloads", Service::Fate::GARBLE);
        break;
      case 2:
        service_.SetFate("save-payloads", Service::Fate::FAIL);
        break;
      case 3:
        service_.SetFate("partial", Service::Fate::DROP);
        break;
      default:
        break;
    }
    const std::chrono::milliseconds life(pick(LONGEST_LIFE_MS_));
    const std::uint32_t child_seed = random();
    RunChild(round, child_seed, life);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StoreKeepsWhatWasAcknowledged())
        << "After kill " << round + 1 << " of seed " << seed << ", " << life.count()
        << " ms after the start:\n"
        << Tail(log_);
  }
  std::cout << kills << " kills of seed " << seed << ": " << reports_ << " edits acknowledged, "
            << messages_.size() << " messages, " << titles_.size() << " documents\n";
  service_.ClearFates();

  // The last host syncs to the end: once every loop sleeps, the save loop has found nothing more
  // to claim.
  {
    // From the time that the store has seen, so that it does not go back.
    ManualClock clock;
    clock.Advance(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch()) -
                  std::chrono::microseconds(ManualClock::START_USEC_));
    DesktopHost host(service_, folder_.path());
    ASSERT_EQ(host.status(), tuvo::ApplicationBridge::InitStatus::OK);
    host.StartUpdating();
    clock.AwaitSleepers(5);
  }
  ASSERT_TRUE(StoreKeepsWhatWasAcknowledged());

  syncer::Database database;
  leveldb::Status status;
  ASSERT_TRUE(OpenStore(database, &status)) << status.ToString();
  EXPECT_FALSE(database.IsDirty());

  // The service holds each message, document, section and cell once, as the store does.
  std::map<std::string, std::string> stored_messages, held_messages;
  database.storage()->ReadType(
      proto::id::MESSAGE, [&](const leveldb::Slice& id, const google::protobuf::Message& object) {
        stored_messages[id.ToString()] = static_cast<const syncer::Message&>(object).text();
      });
  std::multiset<std::string> stored_titles, held_titles;
  database.storage()->ReadType(
      proto::id::DOCUMENT, [&](const leveldb::Slice&, const google::protobuf::Message& object) {
        stored_titles.insert(static_cast<const syncer::Document&>(object).title());
      });
  std::map<std::string, std::string> held_texts;
  service_.Inspect([&](const standin::World& world) {
    for (const syncer::Message& message : world.Messages(chat_)) {
      held_messages[message.id()] = message.text();
    }
    proto::api::SyncerResponse everything;
    world.Changes(0, &everything);
    for (const syncer::Document& document : everything.payloads().documents()) {
      held_titles.insert(document.title());
    }
    for (const syncer::Section& section : everything.payloads().sections()) {
      held_texts[section.id()] = section.content().text().text();
    }
    for (const auto& cells : everything.payloads().document_cell_sections()) {
      for (const syncer::Section& cell : cells.cell_sections()) {
        held_texts[cell.id()] = cell.content().text().text();
      }
    }
    return 0;
  });
  EXPECT_EQ(stored_messages, held_messages);
  EXPECT_EQ(stored_titles, held_titles);
  EXPECT_EQ(StoredTexts(database).texts, held_texts);
  std::multiset<std::string> held_texts_of_messages;
  for (const auto& [id, text] : held_messages) {
    EXPECT_FALSE(syncer::ID::IsTempId(id)) << id;
    held_texts_of_messages.insert(text);
  }
  for (const std::string& text : held_texts_of_messages) {
    EXPECT_EQ(held_texts_of_messages.count(text), 1u) << text;
  }
  for (const std::string& title : held_titles) EXPECT_EQ(held_titles.count(title), 1u) << title;
  for (const std::string& title : titles_) EXPECT_TRUE(held_titles.contains(title)) << title;
  EXPECT_TRUE(IsConsistent(database));
}

}  // namespace
}  // namespace test
