// The editor's two everyday requests, timed through the public classes from the editor's text to
// its reply, on a store that was filled beforehand and opened again: sending a message must not
// slow down with the length of the chat, nor opening a chat with the size of the store. Beside
// that round trip, which includes waking a pool thread twice, the counter `work_usec` is the
// engine's own work for one request: the processor time of the pool thread that answers it.

#include <benchmark/benchmark.h>
#include <time.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/target.h"
#include "bench/temp_folder.h"
#include "proto/bridge.pb.h"
#include "proto/handlers.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "tuvo/application_bridge.h"
#include "tuvo/device_version.h"
#include "tuvo/native_bridge.h"

namespace bench {
namespace {

const RegisteredTargets TARGETS_ = {
    {"send_growth", Target::AT_MOST, 2, {"send_growth/100000"}, {"send_growth/100"}},
    {"open_growth", Target::AT_MOST, 2, {"open_growth/100000"}, {"open_growth/1000"}},
    {"send_work_growth",
     Target::FIGURE,
     0,
     {"send_growth/100000", "work_usec"},
     {"send_growth/100", "work_usec"}},
    {"open_work_growth",
     Target::FIGURE,
     0,
     {"open_growth/100000", "work_usec"},
     {"open_growth/1000", "work_usec"}},
};

constexpr char USER_ID_[] = "usrAE000001";
// The store is named after the built-in service, whatever the session is pointed at.
constexpr char STORE_SERVICE_[] = "https://api.tuvo.invalid";
constexpr char NO_SERVICE_[] = "http://127.0.0.1:9";
constexpr int MESSAGES_IN_OPENED_CHAT_ = 100;
constexpr int OBJECTS_PER_OTHER_CHAT_ = 100;
constexpr int WRITE_BATCH_ = 1000;
constexpr std::int64_t START_USEC_ = 1'700'000'000'000'000;

// The processor time that the calling thread has taken since it started.
double ThreadSeconds() {
  timespec now;
  CHECK(clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string ServerId(const char* prefix, char kind, int n) {
  std::string digits = std::to_string(n);
  digits.insert(0, 6 - digits.size(), '0');
  return std::string(prefix) + "A" + kind + digits;
}

// A user's store in a folder of its own, filled through the store itself as the service would
// have filled it, and removed with the folder.
class FilledStore {
 public:
  FilledStore() {
    CHECK(database_->Open(USER_ID_, folder_.path(), STORE_SERVICE_, false, true, nullptr, nullptr));
  }

  // A chat in the inbox with `messages` messages, one a microsecond. Returns its id.
  std::string AddChat(int serial, int messages) {
    std::vector<std::unique_ptr<google::protobuf::Message>> objects;
    auto thread = std::make_unique<syncer::Thread>();
    thread->set_id(ServerId("cht", 'A', serial));
    thread->set_sequence(1);
    thread->set_part_checksum(0x100 + serial);
    thread->set_thread_class(proto::threads::ThreadEnum::TWO_PERSON_CHAT);
    thread->set_inbox_position(START_USEC_ + messages);
    const std::string thread_id = thread->id();
    objects.push_back(std::move(thread));
    for (int i = 0; i < messages; ++i) {
      auto message = std::make_unique<syncer::Message>();
      message->set_id(ServerId("cht", 'D', next_message_++));
      message->set_thread_id(thread_id);
      message->set_root_id(thread_id);
      message->set_author_id(USER_ID_);
      message->set_created_usec(START_USEC_ + i);
      message->set_text("message " + std::to_string(i));
      message->set_sequence(1 + i);
      message->set_part_checksum(0x1000 + i);
      objects.push_back(std::move(message));
      if (objects.size() == WRITE_BATCH_) Write(&objects);
    }
    Write(&objects);
    return thread_id;
  }

  // Gives the store up, so that a session can open it again.
  const std::string& Close() {
    database_.reset();
    return folder_.path();
  }

 private:
  void Write(std::vector<std::unique_ptr<google::protobuf::Message>>* objects) {
    std::vector<const google::protobuf::Message*> batch;
    for (const auto& object : *objects) batch.push_back(object.get());
    syncer::Changes changes(syncer::Changes::NETWORK);
    CHECK(database_->Write(batch, &changes));
    objects->clear();
  }

  const TempFolder folder_;
  std::unique_ptr<syncer::Database> database_ = std::make_unique<syncer::Database>();
  int next_message_ = 0;
};

// A host's session over the reopened store, with one editor window, and nothing to sync with.
class Session {
 public:
  explicit Session(const std::string& folder) {
    static std::once_flag once;
    std::call_once(once, [] {
      tuvo::DeviceVersion::Init("1.0", 1, "Linux (bench)", "");
      tuvo::ApplicationBridge::SetMainThread();
    });
    session_.ToJsMessageDelegate = [](auto&&...) {};
    session_.SignOutDelegate = [](bool) {};
    session_.NotificationDelegate = [](auto&&...) {};
    session_.UpdateLinkedAccountDelegate = [](auto&&...) {};
    session_.UpdateUnsavedChangesDelegate = [](auto&&...) {};
    session_.WarnDatabaseWriteErrorDelegate = [] {};
    tuvo::SessionSettings settings;
    settings.directory = folder;
    settings.user_id = USER_ID_;
    settings.session_token = "token";
    settings.user_agent = "tuvo-bench";
    settings.api_base_url = settings.web_base_url = settings.cdn_base_url = NO_SERVICE_;
    settings.elements_base_host = "127.0.0.1";
    CHECK(session_.Initialize(settings) == tuvo::ApplicationBridge::InitStatus::OK);
    CHECK(session_.InitializeIndexes());
    window_ = session_.CreateNativeBridge(1);
    // A reply comes from the pool thread that did the work. What that thread took since its
    // previous reply is the work of one request; its first reply has nothing to count from.
    window_->ToJsMessageDelegate = [this](const std::string&, bool) {
      const double seconds = ThreadSeconds();
      {
        const std::lock_guard lock(mutex_);
        const auto [last, first] = thread_seconds_.try_emplace(std::this_thread::get_id(), seconds);
        if (!first) {
          work_seconds_ += seconds - last->second;
          ++works_;
          last->second = seconds;
        }
        ++replies_;
      }
      replied_.notify_all();
    };
  }
  ~Session() {
    window_->ShutDown();
    window_.reset();
    session_.Destroy();
  }

  // Sends one editor message, and waits for its reply.
  void Ask(proto::bridge::FromJs message) {
    std::unique_lock lock(mutex_);
    const int awaited = replies_ + 1;
    message.set_request_id(awaited);
    std::string text;
    CHECK(message.SerializePartialToPbLiteString(&text));
    lock.unlock();
    window_->handleMessagePbLiteWithCode(text, message.op());
    lock.lock();
    replied_.wait(lock, [&] { return replies_ >= awaited; });
  }

  // The mean processor time of the pool's work for one request, in microseconds.
  double work_usec() {
    const std::lock_guard lock(mutex_);
    return works_ == 0 ? 0 : work_seconds_ * 1e6 / works_;
  }

 private:
  tuvo::ApplicationBridge session_;
  std::unique_ptr<tuvo::NativeBridge> window_;
  std::mutex mutex_;
  std::condition_variable replied_;
  int replies_ = 0;
  std::map<std::thread::id, double> thread_seconds_;
  double work_seconds_ = 0;
  int works_ = 0;
};

proto::bridge::FromJs SendMessage(const std::string& thread_id, int n) {
  proto::handlers::SendMessage_Request send;
  send.mutable_message()->set_thread_id(thread_id);
  send.mutable_message()->set_text("sent " + std::to_string(n));
  proto::bridge::FromJs message;
  message.set_op(proto::bridge::FromJs::CALL_HANDLER);
  message.mutable_call_handler()->set_handler(proto::handlers::SEND_MESSAGE);
  CHECK(send.SerializePartialToPbLiteString(
      message.mutable_call_handler()->mutable_request_pblite()));
  return message;
}

proto::bridge::FromJs OpenChat(const std::string& thread_id) {
  proto::bridge::FromJs message;
  message.set_op(proto::bridge::FromJs::LOAD_DATA);
  auto* bulk_load = message.mutable_load_data()->add_bulk_loads();
  bulk_load->set_type(syncer::LoadData_Request_BulkLoad::THREAD);
  bulk_load->set_arg0(thread_id);
  return message;
}

// Each iteration sends one message into a chat of `range(0)` messages.
void SendGrowth(benchmark::State& state) {
  FilledStore store;
  const std::string chat = store.AddChat(0, static_cast<int>(state.range(0)));
  Session session(store.Close());
  int sent = 0;
  for (auto _ : state) session.Ask(SendMessage(chat, sent++));
  state.counters["work_usec"] = session.work_usec();
}

// Each iteration opens a chat of 100 messages in a store that holds `range(0)` other objects.
void OpenGrowth(benchmark::State& state) {
  FilledStore store;
  const std::string chat = store.AddChat(0, MESSAGES_IN_OPENED_CHAT_);
  // Each other chat is a thread and its messages.
  for (int i = 1; i <= state.range(0) / OBJECTS_PER_OTHER_CHAT_; ++i) {
    store.AddChat(i, OBJECTS_PER_OTHER_CHAT_ - 1);
  }
  Session session(store.Close());
  for (auto _ : state) session.Ask(OpenChat(chat));
  state.counters["work_usec"] = session.work_usec();
}

BENCHMARK(SendGrowth)->Name("send_growth/100")->Arg(100)->Iterations(200)->UseRealTime();
BENCHMARK(SendGrowth)->Name("send_growth/100000")->Arg(100'000)->Iterations(200)->UseRealTime();
BENCHMARK(OpenGrowth)->Name("open_growth/1000")->Arg(1'000)->Iterations(200)->UseRealTime();
BENCHMARK(OpenGrowth)->Name("open_growth/100000")->Arg(100'000)->Iterations(200)->UseRealTime();

}  // namespace
}  // namespace bench
