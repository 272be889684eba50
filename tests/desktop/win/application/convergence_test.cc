// Two sessions of one user, each over a store of its own, make random edits through the public
// classes while the network misbehaves: websocket frames that one of them never gets, answers that
// are lost, fail or come garbled, and restarts of either session. Once the network is calm, both
// catch up through their loops alone, and then hold what the stand-in service holds: the same
// objects, the same checksums, nothing dirty, and stores consistent with themselves.
//
// Seeded. TUVO_SEED picks the seed and TUVO_ROUNDS the number of rounds, for a longer run than the
// short default. Time is the manual clock's; the threads still race, so one seed may take
// different paths from one run to the next.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/win/application/session.h"
#include "proto/api.pb.h"
#include "proto/handlers.pb.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/storage/storage.h"
#include "tests/desktop/win/application/desktop_host.h"
#include "tests/standin/objects.h"
#include "tests/standin/service.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/loops.h"
#include "tests/support/manual_clock.h"

namespace test {
namespace {

using standin::Service;
using namespace std::chrono_literals;

constexpr std::uint32_t DEFAULT_SEED_ = 1;
constexpr int DEFAULT_ROUNDS_ = 150;
// Long enough for the checksum loop to look again after it last found the store in step.
constexpr int CALM_PASSES_ = 20;
constexpr auto CALM_STEP_ = 20s;

// The kinds whose every object the test compares; the checksums cover the rest of each root.
constexpr std::array COMPARED_KINDS_ = {proto::id::THREAD,   proto::id::MESSAGE,
                                        proto::id::DOCUMENT, proto::id::SECTION,
                                        proto::id::FOLDER,   proto::id::FOLDER_OBJECT};

std::uint32_t FromEnvironment(const char* name, std::uint32_t otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

// An object as both sides must agree on it: without what only a client keeps of it, nor the
// root checksum that a thread carried when it was last sent, which the checksums compare.
std::unique_ptr<google::protobuf::Message> Comparable(const google::protobuf::Message& object) {
  std::unique_ptr<google::protobuf::Message> copy(object.New());
  copy->CopyFrom(object);
  const auto* reflection = copy->GetReflection();
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  reflection->ListFields(*copy, &fields);
  for (const auto* field : fields) {
    if (field->number() >= standin::FIRST_LOCAL_FIELD_ || field->name() == "dirty" ||
        field->name() == "pending" || field->name() == "temp_id" ||
        field->name() == "merged_state" || field->name() == "recipe3_root_checksum") {
      reflection->ClearField(copy.get(), field);
    }
  }
  return copy;
}

// One session of the user, by its letter, over its own folder.
struct Client {
  explicit Client(char letter) : letter(letter) {}

  const char letter;
  TempFolder folder;
  std::unique_ptr<DesktopHost> host;
  // The threads that it made, by their temporary ids.
  std::vector<std::string> made_threads;
  std::vector<std::string> made_folders;
  // Frames held back, to come after newer ones.
  std::vector<std::string> late_frames;
};

class ConvergenceTest : public testing::Test {
 protected:
  ConvergenceTest()
      : seed_(FromEnvironment("TUVO_SEED", DEFAULT_SEED_)),
        rounds_(static_cast<int>(FromEnvironment("TUVO_ROUNDS", DEFAULT_ROUNDS_))),
        random_(seed_) {}

  static Service::Options OnTheManualClock() {
    Service::Options options;
    options.clock = [] { return syncer::timestamp(); };
    return options;
  }

  std::uint32_t Pick(std::uint32_t count) { return random_() % count; }
  bool Chance(std::uint32_t percent) { return Pick(100) < percent; }
  std::string Word() { return WORDS_[Pick(WORDS_.size())]; }
  void Note(const Client& client, const std::string& line) {
    journal_.push_back(std::string(1, client.letter) + ": " + line);
  }

  void Open(Client& client) {
    client.host = std::make_unique<DesktopHost>(service_, client.folder.path());
    ASSERT_EQ(client.host->status(), tuvo::ApplicationBridge::InitStatus::OK);
    client.host->StartUpdating();
  }
  // Both sessions' loops asleep: no request of theirs in flight.
  void AwaitQuiet() { clock_.AwaitSleepers(FOREGROUND_SLEEPERS_ * 2); }

  // What the service holds of a kind, by id.
  std::vector<std::string> ServiceIds(proto::id::Type kind) {
    return service_.Inspect([&](const standin::World& world) {
      proto::api::SyncerResponse everything;
      world.Changes(0, &everything);
      std::vector<std::string> ids;
      standin::ForEachObject(everything.payloads(),
                             [&](proto::id::Type of, const standin::Object& object) {
                               if (of == kind) ids.push_back(standin::GetString(object, "id"));
                             });
      return ids;
    });
  }
  // A thread or folder that the client may hold: one the service holds, or one the client made.
  std::optional<std::string> Target(const std::vector<std::string>& service_ids,
                                    const std::vector<std::string>& made) {
    const std::size_t count = service_ids.size() + made.size();
    if (count == 0) return std::nullopt;
    const std::size_t pick = Pick(count);
    return pick < service_ids.size() ? service_ids[pick] : made[pick - service_ids.size()];
  }

  // ---- The edits ----

  // Deletes one of the chat's messages as the client shows them, the other client's too.
  void DeleteMessage(Client& client) {
    const std::vector<syncer::Message> chat = client.host->OpenChat(chat_);
    if (chat.empty()) return;
    proto::handlers::DeleteMessage_Request request;
    request.set_message_id(chat[Pick(chat.size())].id());
    const bool done = client.host
                          ->Call<proto::handlers::DeleteMessage_Response>(
                              proto::handlers::DELETE_MESSAGE, request)
                          .has_value();
    Note(client, "delete " + request.message_id() + (done ? "" : " failed"));
  }

  void SendMessage(Client& client) {
    std::string thread_id = chat_;
    if (Chance(30)) {
      if (auto document = Target(DocumentThreads(), client.made_threads)) thread_id = *document;
    }
    const std::string text = Word() + " " + Word();
    const std::string id = client.host->SendMessage(thread_id, text);
    Note(client, "message " + id + " to " + thread_id);
    if (!id.empty() && thread_id == chat_) sent_to_chat_.push_back(id);
  }

  void CreateDocument(Client& client) {
    // The service's user has no folders of its own: a document goes in a folder made here.
    const auto folder = Target(ServiceIds(proto::id::FOLDER), client.made_folders);
    if (!folder) return ChangeFolders(client);
    proto::handlers::CreateDocument_Request request;
    request.set_title(Word());
    request.set_folder_id(*folder);
    const auto made = client.host->Call<proto::handlers::CreateDocument_Response>(
        proto::handlers::CREATE_DOCUMENT, request);
    Note(client,
         "document " + (made ? made->thread_id() : "failed") + " in " + request.folder_id());
    if (made) client.made_threads.push_back(made->thread_id());
  }

  // Types into a document that the client holds: a new paragraph, another text for one it has, a
  // cell of a small table, or a new title.
  void EditDocument(Client& client) {
    const auto thread_id = Target(DocumentThreads(), client.made_threads);
    if (!thread_id) return;
    syncer::LoadData_Request load;
    load.add_bulk_loads()->set_type(syncer::LoadData_Request_BulkLoad::THREAD);
    load.mutable_bulk_loads(0)->set_arg0(*thread_id);
    const syncer::LoadData_Response loaded = client.host->Load(load);
    // A document that the store lacks comes as an empty object, which no editor would edit.
    if (loaded.objects().documents_size() == 0 || loaded.objects().documents(0).id().empty()) {
      return;
    }
    const syncer::Document& document = loaded.objects().documents(0);

    if (Chance(15)) {
      proto::handlers::UpdateDocument_Request request;
      request.set_document_id(document.id());
      request.set_title(Word());
      const bool done = client.host
                            ->Call<proto::handlers::UpdateDocument_Response>(
                                proto::handlers::UPDATE_DOCUMENT, request)
                            .has_value();
      Note(client, "title of " + document.id() + (done ? "" : " failed"));
      return;
    }
    proto::handlers::UpdateFromEditor_Request edit;
    edit.set_thread_id(document.thread_id());
    edit.set_document_id(document.id());
    syncer::Section* section = nullptr;
    const int choice = static_cast<int>(Pick(3));
    if (choice == 0 && loaded.objects().sections_size() > 0) {
      section = edit.mutable_document_data()->add_sections();
      *section = loaded.objects().sections(Pick(loaded.objects().sections_size()));
      section->clear_dirty();
    } else if (choice == 1) {
      // A cell of the document's table, sent with its row and its column, as a cell counts only
      // where both are held. Both sessions name them alike once they know the document's real id.
      const std::string table = "temp:C:" + document.id().substr(document.id().size() - 6);
      const std::string row = table + "r" + std::to_string(Pick(3));
      const std::string col = table + "c" + std::to_string(Pick(3));
      for (const std::string& id : {row, col}) {
        syncer::Section* parent = edit.mutable_document_data()->add_sections();
        parent->set_id(id);
        parent->set_thread_id(document.thread_id());
        parent->set_document_id(document.id());
        parent->set_position(id.substr(id.size() - 2));
      }
      section = edit.mutable_document_data()->add_sections();
      section->set_id("s:" + row + ";" + col);
      section->mutable_parents()->add_ids(row);
      section->mutable_parents()->add_ids(col);
    } else {
      section = edit.mutable_document_data()->add_sections();
      section->set_id("temp:C:" + std::string(1, client.letter) + std::to_string(seed_) + "x" +
                      std::to_string(next_section_++));
      section->set_position(std::string(1, static_cast<char>('B' + Pick(20))));
    }
    section->set_thread_id(document.thread_id());
    section->set_document_id(document.id());
    section->mutable_content()->mutable_text()->set_text(Word() + " " + Word());
    const bool done = client.host
                          ->Call<proto::handlers::UpdateFromEditor_Response>(
                              proto::handlers::UPDATE_FROM_EDITOR, edit)
                          .has_value();
    Note(client, "section " + section->id() + " of " + document.id() + (done ? "" : " failed"));
  }

  // Makes a shared folder or one inside a folder, or renames one.
  void ChangeFolders(Client& client) {
    const auto folder = Target(ServiceIds(proto::id::FOLDER), client.made_folders);
    if (folder && Chance(50)) {
      proto::handlers::UpdateFolder_Request request;
      request.set_folder_id(*folder);
      request.set_title(Word());
      const bool done = client.host
                            ->Call<proto::handlers::UpdateFolder_Response>(
                                proto::handlers::UPDATE_FOLDER, request)
                            .has_value();
      Note(client, "title of " + *folder + (done ? "" : " failed"));
      return;
    }
    std::string made;
    if (folder && Chance(50)) {
      proto::handlers::CreateChildFolder_Request request;
      request.set_parent_id(*folder);
      request.set_title(Word());
      made = client.host
                 ->Call<proto::handlers::CreateChildFolder_Response>(
                     proto::handlers::CREATE_CHILD_FOLDER, request)
                 .value_or(proto::handlers::CreateChildFolder_Response())
                 .folder_id();
      Note(client, "folder " + made + " in " + *folder);
    } else {
      proto::handlers::CreateSharedFolder_Request request;
      request.set_title(Word());
      made = client.host
                 ->Call<proto::handlers::CreateSharedFolder_Response>(
                     proto::handlers::CREATE_SHARED_FOLDER, request)
                 .value_or(proto::handlers::CreateSharedFolder_Response())
                 .folder_id();
      Note(client, "shared folder " + made);
    }
    if (!made.empty()) client.made_folders.push_back(made);
  }

  std::vector<std::string> DocumentThreads() {
    return service_.Inspect([](const standin::World& world) {
      proto::api::SyncerResponse everything;
      world.Changes(0, &everything);
      std::vector<std::string> threads;
      for (const auto& document : everything.payloads().documents()) {
        threads.push_back(document.thread_id());
      }
      return threads;
    });
  }

  // ---- The network ----

  // Hands each session the frames that the service sent, but some only to one of them, or none,
  // and some late, after newer ones. A calm network loses none and delivers the late ones first.
  void DeliverFrames(int drop_percent) {
    for (Client* client : {&a_, &b_}) {
      if (drop_percent > 0 && !Chance(30)) continue;
      for (const std::string& frame : std::exchange(client->late_frames, {})) {
        client->host->UpdateFromWebsocket(frame);
      }
    }
    for (const std::string& frame : service_.TakeFrames()) {
      for (Client* client : {&a_, &b_}) {
        if (Chance(drop_percent)) {
          Note(*client, "frame dropped");
        } else if (Chance(drop_percent / 3)) {
          Note(*client, "frame late");
          client->late_frames.push_back(frame);
        } else {
          client->host->UpdateFromWebsocket(frame);
        }
      }
    }
  }

  void Misbehave() {
    static constexpr std::array<std::string_view, 4> ENDPOINTS_ = {"save-payloads", "partial",
                                                                   "checksum-filter", "checksum"};
    static constexpr std::array<std::pair<Service::Fate, std::string_view>, 3> FATES_ = {{
        {Service::Fate::DROP, "lost"},
        {Service::Fate::FAIL, "failed"},
        {Service::Fate::GARBLE, "garbled"},
    }};
    const std::string_view endpoint = ENDPOINTS_[Pick(ENDPOINTS_.size())];
    const auto& [fate, name] = FATES_[Pick(FATES_.size())];
    const int times = 1 + static_cast<int>(Pick(3));
    service_.SetFate(endpoint, fate, times);
    journal_.push_back(std::string(endpoint) + ": the next " + std::to_string(times) + " " +
                       std::string(name));
  }

  void Restart(Client& client) {
    Note(client, "restart");
    client.host.reset();
    Open(client);
  }

  void Round() {
    Client& client = Chance(50) ? a_ : b_;
    switch (Pick(10)) {
      case 0:
      case 1:
        if (Chance(20)) {
          DeleteMessage(client);
        } else {
          SendMessage(client);
        }
        break;
      case 2:
        CreateDocument(client);
        break;
      case 3:
      case 4:
      case 5:
        EditDocument(client);
        break;
      case 6:
        ChangeFolders(client);
        break;
      case 7:
        Misbehave();
        break;
      case 8:
        if (Chance(40)) {
          Restart(client);
        } else {
          Note(client, client.host->UpdateInbox() ? "inbox" : "inbox failed");
        }
        break;
      default:
        clock_.Advance(std::chrono::seconds(1 + Pick(30)));
        AwaitQuiet();
        break;
    }
    DeliverFrames(/*drop_percent=*/30);
  }

  // Lets both sessions catch up with every frame delivered and every answer given, through the
  // loops and the inbox update that a host runs.
  void Calm() {
    service_.ClearFates();
    for (int pass = 0; pass < CALM_PASSES_; ++pass) {
      DeliverFrames(/*drop_percent=*/0);
      for (Client* client : {&a_, &b_}) EXPECT_TRUE(client->host->UpdateInbox());
      clock_.Advance(CALM_STEP_);
      AwaitQuiet();
    }
    DeliverFrames(/*drop_percent=*/0);
  }

  // The store, once its session is gone, against the service.
  void ExpectInStep(const Client& client) {
    SCOPED_TRACE(std::string("client ") + client.letter);
    syncer::Database database;
    leveldb::Status status;
    ASSERT_TRUE(database.Open(service_.user_id(), client.folder.path(),
                              std::string(tuvo::DefaultApiBaseUrl()), false, false, &status,
                              nullptr))
        << status.ToString();
    ASSERT_TRUE(status.ok()) << "no store where the session kept one: " << status.ToString();
    EXPECT_FALSE(database.IsDirty());
    EXPECT_TRUE(IsConsistent(database));

    for (const proto::id::Type kind : COMPARED_KINDS_) {
      std::map<std::string, std::unique_ptr<google::protobuf::Message>> held;
      database.storage()->ReadType(
          kind, [&](const leveldb::Slice& id, const google::protobuf::Message& object) {
            held[id.ToString()] = Comparable(object);
          });
      service_.Inspect([&](const standin::World& world) {
        proto::api::SyncerResponse everything;
        world.Changes(0, &everything);
        standin::ForEachObject(
            everything.payloads(), [&](proto::id::Type of, const standin::Object& object) {
              if (of != kind) return;
              const std::string id = standin::GetString(object, "id");
              const auto found = held.find(id);
              if (found == held.end()) {
                ADD_FAILURE() << "missing " << id;
                return;
              }
              std::string differences;
              google::protobuf::util::MessageDifferencer differ;
              differ.ReportDifferencesToString(&differences);
              EXPECT_TRUE(differ.Compare(*Comparable(object), *found->second)) << id << differences;
              held.erase(found);
            });
      });
      for (const auto& [id, object] : held) ADD_FAILURE() << "held and not at the service: " << id;
    }

    service_.Inspect([&](const standin::World& world) {
      proto::api::SyncerResponse everything;
      world.Changes(0, &everything);
      for (const auto& cells : everything.payloads().document_cell_sections()) {
        for (const syncer::Section& cell : cells.cell_sections()) {
          syncer::CellChunk chunk;
          const syncer::Section* held = nullptr;
          if (database.storage()->ReadChunk(&chunk, /*follow_temp_ids=*/false, cells.thread_id(),
                                            cell.parents().ids(0))) {
            for (const auto& row : chunk.rows()) {
              for (const auto& stored : row.cells()) {
                if (stored.cell_section().id() == cell.id()) held = &stored.cell_section();
              }
            }
          }
          if (!held) {
            ADD_FAILURE() << "missing cell " << cell.id() << " of " << cells.thread_id();
            continue;
          }
          std::string differences;
          google::protobuf::util::MessageDifferencer differ;
          differ.ReportDifferencesToString(&differences);
          EXPECT_TRUE(differ.Compare(*Comparable(cell), *Comparable(*held)))
              << cell.id() << " of " << cells.thread_id() << "\n"
              << differences;
        }
      }
    });

    std::map<std::string, std::uint64_t> checksums;
    database.checksum()->ForEachRootChecksum(
        [&](const std::string& root_id, std::uint64_t hash) { checksums[root_id] = hash; });
    service_.Inspect([&](const standin::World& world) {
      proto::api::SyncerResponse everything;
      world.Changes(0, &everything);
      for (const auto& root : everything.root_checksums()) {
        if (root.recipe3_root_checksum() == 0) continue;
        EXPECT_EQ(checksums[root.id()], root.recipe3_root_checksum()) << root.id();
        checksums.erase(root.id());
      }
      for (const auto& [root_id, hash] : checksums) {
        EXPECT_EQ(hash, 0u) << "a root that the service lacks: " << root_id;
      }
      EXPECT_EQ(database.ComputeCompoundChecksum(), world.CompoundChecksum());
    });
  }

  static constexpr std::array<const char*, 12> WORDS_ = {"apple", "birch",   "cedar", "delta",
                                                         "ember", "fjord",   "grove", "harbor",
                                                         "inlet", "juniper", "kelp",  "lumen"};

  const std::uint32_t seed_;
  const int rounds_;
  std::mt19937 random_;
  std::vector<std::string> journal_;
  int next_section_ = 0;
  // The temporary ids of the messages sent to the chat.
  std::vector<std::string> sent_to_chat_;

  // Before everything that uses it, and after everything, as the engine's threads need it. The
  // service keeps the same time.
  ManualClock clock_;
  Service service_{OnTheManualClock()};
  static constexpr std::size_t CHAT_MESSAGES_ = 3;
  const std::string chat_ = service_.AddChat("Grace Hopper", CHAT_MESSAGES_);
  Client a_{'A'};
  Client b_{'B'};
};

TEST_F(ConvergenceTest, TwoSessionsAgreeWithTheServiceOnceTheNetworkIsCalm) {
  SCOPED_TRACE("TUVO_SEED=" + std::to_string(seed_) + " TUVO_ROUNDS=" + std::to_string(rounds_));
  Open(a_);
  Open(b_);
  for (int round = 0; round < rounds_ && !HasFatalFailure(); ++round) Round();
  Calm();
  a_.host.reset();
  b_.host.reset();

  ExpectInStep(a_);
  ExpectInStep(b_);
  // Every message that the editor was told it had sent reached the service, once.
  service_.Inspect([&](const standin::World& world) {
    for (const std::string& temp_id : sent_to_chat_) EXPECT_TRUE(world.RealId(temp_id)) << temp_id;
    EXPECT_EQ(world.Messages(chat_).size(), CHAT_MESSAGES_ + sent_to_chat_.size());
  });
  if (HasFailure()) {
    std::string journal;
    for (const std::string& line : journal_) journal += line + "\n";
    ADD_FAILURE() << "What happened:\n" << journal;
  }
}

}  // namespace
}  // namespace test
