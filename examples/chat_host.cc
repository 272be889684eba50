// A host of the engine, telling the story that `./dev demo` shows: a user signs in and reads a
// chat; the service goes down, and the user sends a message all the same; the host quits. It
// starts again once the service is back, and the message reaches the service once and takes the
// id that the service gave it.
//
//   tuvo_example before-restart|after-restart SERVICE_URL USER_ID TOKEN FOLDER
//
// Each half is a process of its own, as a restart is. The host uses only the engine's public
// headers; the editor, played by Editor, speaks PbLite. Exits with 1 when the story does not
// happen.

#include <httplib.h>
#include <tuvo/application_bridge.h>
#include <tuvo/device_version.h>
#include <tuvo/native_bridge.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor.h"

namespace {

using example::Editor;
using example::Field;
using example::Json;
using example::Pb;
using example::Text;

// The schema's numbers for what the story reads and writes.
constexpr int SEND_MESSAGE_HANDLER_ = 11;
constexpr int LOAD_BULK_LOADS_ = 3, BULK_TYPE_ = 1, BULK_ARG0_ = 2, BULK_INBOX_ = 0,
              BULK_THREAD_ = 1;
constexpr int LOADED_OBJECTS_ = 2, LOADED_INDEXES_ = 3, INDEX_NAME_ = 1, INDEX_ENTRIES_ = 2;
constexpr int ENTRY_OBJECT_ID_ = 1;
constexpr int PAYLOAD_USERS_ = 1, PAYLOAD_THREADS_ = 3, PAYLOAD_MESSAGES_ = 5;
constexpr int OBJECT_ID_ = 1, THREAD_TITLE_ = 6, USER_NAME_ = 6;
constexpr int MESSAGE_THREAD_ID_ = 8, MESSAGE_AUTHOR_ID_ = 9, MESSAGE_TEXT_ = 13;
constexpr int SEND_MESSAGE_MESSAGE_ = 1, SEND_MESSAGE_RESPONSE_ID_ = 2;
constexpr int TO_JS_OP_ = 1, UPDATE_FROM_NETWORK_ = 70, NEWS_CHANGES_ = 1;
constexpr int CHANGES_TEMP_IDS_ = 3, TEMP_ID_ = 1, REAL_ID_ = 2;

constexpr auto PATIENCE_ = std::chrono::seconds(30);
constexpr char MESSAGE_TEXT_SENT_[] = "Sent from the train, with no network";

void Say(const std::string& line) { std::cout << line << std::endl; }

struct ChatMessage {
  std::string id;
  std::string author;
  std::string text;
};

struct Chat {
  std::string id;
  std::string title;
  std::vector<ChatMessage> messages;
};

// The objects of one list of a loaded payload, by id.
std::map<std::string, Json> ById(const Json& payload, int list) {
  std::map<std::string, Json> objects;
  const Json& all = Field(payload, list);
  if (all.is_array()) {
    for (const Json& object : all) objects[Text(Field(object, OBJECT_ID_))] = object;
  }
  return objects;
}

// The ids of a loaded index, in its order.
std::vector<std::string> IndexIds(const Json& response, const std::string& name) {
  std::vector<std::string> ids;
  const Json& indexes = Field(response, LOADED_INDEXES_);
  for (const Json& index : indexes.is_array() ? indexes : Json::array()) {
    if (Field(index, INDEX_NAME_) != name) continue;
    for (const Json& entry : Field(index, INDEX_ENTRIES_)) {
      ids.push_back(Text(Field(entry, ENTRY_OBJECT_ID_)));
    }
  }
  return ids;
}

Json BulkLoad(int type, const std::string& id = "") {
  return Pb({{LOAD_BULK_LOADS_, Json::array({Pb({{BULK_TYPE_, type}, {BULK_ARG0_, id}})})}});
}

// One signed-in session with one editor window, as a desktop client keeps it.
class Host {
 public:
  Host(const std::string& service_url, const std::string& user_id, const std::string& token,
       const std::string& folder)
      : user_id_(user_id) {
    session_.ToJsMessageDelegate = [this](const std::string& message, const std::string&) {
      Hear(message);
    };
    session_.SignOutDelegate = [](bool) { Say("The service asks to sign the user out."); };
    session_.NotificationDelegate = [](auto&&...) {};
    session_.UpdateLinkedAccountDelegate = [](auto&&...) {};
    session_.UpdateUnsavedChangesDelegate = [](auto&&...) {};
    session_.WarnDatabaseWriteErrorDelegate = [] { Say("A write to the store failed."); };

    tuvo::SessionSettings settings;
    settings.directory = folder;
    settings.user_id = user_id;
    settings.session_token = token;
    settings.user_agent = "tuvo-example/1.0";
    settings.system_version = "Linux";
    settings.build_number = 1;
    settings.api_base_url = service_url;
    settings.web_base_url = service_url;
    settings.cdn_base_url = service_url;
    settings.elements_base_host = "127.0.0.1";
    signed_in_ = session_.Initialize(settings) == tuvo::ApplicationBridge::InitStatus::OK &&
                 session_.InitializeIndexes();
    if (!signed_in_) return;
    window_ = session_.CreateNativeBridge(/*window=*/1);
    editor_ = std::make_unique<Editor>(*window_);
  }

  ~Host() {
    if (window_) window_->ShutDown();
    window_.reset();
    session_.Destroy();
  }

  bool signed_in() const { return signed_in_; }
  const std::string& user_id() const { return user_id_; }
  Editor& editor() { return *editor_; }

  // The update entry points must not run on the main thread.
  void StartUpdating() {
    std::thread([this] { session_.StartUpdating(/*update_inbox=*/true); }).join();
  }
  bool UpdateInbox() {
    bool updated = false;
    std::thread([&] { updated = session_.UpdateInbox(); }).join();
    return updated;
  }

  // The id that the service gave a message that was sent with a temporary one.
  std::optional<std::string> AwaitRealId(const std::string& temp_id) {
    std::unique_lock lock(mutex_);
    if (!named_.wait_for(lock, PATIENCE_, [&] { return real_ids_.contains(temp_id); })) {
      return std::nullopt;
    }
    return real_ids_[temp_id];
  }

 private:
  // News for every window: here, only which temporary ids the service has replaced.
  void Hear(const std::string& message_base64) {
    const Json news = example::NewsOf(example::DecodeBase64(message_base64));
    if (Field(news, TO_JS_OP_) != UPDATE_FROM_NETWORK_) return;
    const Json& temp_ids =
        Field(Field(Field(news, UPDATE_FROM_NETWORK_), NEWS_CHANGES_), CHANGES_TEMP_IDS_);
    if (!temp_ids.is_array()) return;
    {
      const std::lock_guard lock(mutex_);
      for (const Json& pair : temp_ids) {
        real_ids_[Text(Field(pair, TEMP_ID_))] = Text(Field(pair, REAL_ID_));
      }
    }
    named_.notify_all();
  }

  const std::string user_id_;
  tuvo::ApplicationBridge session_;
  bool signed_in_ = false;
  std::unique_ptr<tuvo::NativeBridge> window_;
  std::unique_ptr<Editor> editor_;

  std::mutex mutex_;
  std::condition_variable named_;
  std::map<std::string, std::string> real_ids_;
};

// The first chat of the inbox, with the messages that the editor shows first.
std::optional<Chat> OpenFirstChat(Editor& editor, const std::string& user_id) {
  const Json inbox = editor.Load(BulkLoad(BULK_INBOX_));
  const std::vector<std::string> threads = IndexIds(inbox, "Thread/all");
  if (threads.empty()) return std::nullopt;

  Chat chat;
  chat.id = threads.front();
  const Json loaded = editor.Load(BulkLoad(BULK_THREAD_, chat.id));
  const Json& objects = Field(loaded, LOADED_OBJECTS_);
  chat.title = Text(Field(ById(objects, PAYLOAD_THREADS_)[chat.id], THREAD_TITLE_));
  std::map<std::string, Json> users = ById(objects, PAYLOAD_USERS_);
  std::map<std::string, Json> messages = ById(objects, PAYLOAD_MESSAGES_);
  for (const std::string& id : IndexIds(loaded, "Message/" + chat.id)) {
    if (!messages.contains(id)) continue;  // Only the newest are loaded.
    const Json& message = messages[id];
    // The editor knows its own user already, and is not sent it again.
    const std::string author_id = Text(Field(message, MESSAGE_AUTHOR_ID_));
    const std::string name =
        author_id == user_id ? "You" : Text(Field(users[author_id], USER_NAME_));
    chat.messages.push_back({id, name, Text(Field(message, MESSAGE_TEXT_))});
  }
  return chat;
}

void Show(const Chat& chat) {
  Say("The editor shows the chat with " + chat.title + ":");
  for (const ChatMessage& message : chat.messages) {
    Say("    " + message.author + ": " + message.text + "  (" + message.id + ")");
  }
}

// The messages of the chat that have the given text.
std::vector<ChatMessage> Find(const Chat& chat, const std::string& text) {
  std::vector<ChatMessage> found;
  for (const ChatMessage& message : chat.messages) {
    if (message.text == text) found.push_back(message);
  }
  return found;
}

bool SetServiceDown(const std::string& service_url, bool down) {
  const auto answer = httplib::Client(service_url).Put(down ? "/standin/down" : "/standin/up");
  return answer && answer->status == 200;
}

int Fail(const std::string& why) {
  Say("FAILED: " + why);
  return 1;
}

int BeforeRestart(Host& host, const std::string& service_url) {
  Say("Signed in. The first start fetches the inbox from the service.");
  host.StartUpdating();
  const std::optional<Chat> chat = OpenFirstChat(host.editor(), host.user_id());
  if (!chat || chat->messages.empty()) return Fail("the inbox brought no chat");
  Show(*chat);

  if (!SetServiceDown(service_url, true)) return Fail("the service would not go down");
  Say("The service is down.");
  const Json sent = host.editor().Call(
      SEND_MESSAGE_HANDLER_,
      Pb({{SEND_MESSAGE_MESSAGE_,
           Pb({{MESSAGE_THREAD_ID_, chat->id}, {MESSAGE_TEXT_, MESSAGE_TEXT_SENT_}})}}));
  const Json& temp_id = Field(sent, SEND_MESSAGE_RESPONSE_ID_);
  if (!temp_id.is_string()) return Fail("the message was not sent");
  Say("The user sends \"" + std::string(MESSAGE_TEXT_SENT_) + "\". The editor has it at once, as " +
      Text(temp_id) + ", and it waits to be saved.");
  Say("The host quits.");
  return 0;
}

int AfterRestart(Host& host, const std::string& service_url) {
  Say("The host starts again, offline.");
  std::optional<Chat> chat = OpenFirstChat(host.editor(), host.user_id());
  if (!chat) return Fail("the chat is gone");
  const std::vector<ChatMessage> waiting = Find(*chat, MESSAGE_TEXT_SENT_);
  if (waiting.size() != 1) return Fail("the unsaved message is not in the chat once");
  Say("The chat still holds the message, as " + waiting[0].id + ".");

  if (!SetServiceDown(service_url, false)) return Fail("the service would not come back");
  Say("The service is back. The host starts updating, and the message is saved.");
  host.StartUpdating();
  const std::optional<std::string> real_id = host.AwaitRealId(waiting[0].id);
  if (!real_id) return Fail("the message was not saved");
  Say("The service has named it " + *real_id + ".");

  if (!host.UpdateInbox()) return Fail("the inbox did not update");
  chat = OpenFirstChat(host.editor(), host.user_id());
  const std::vector<ChatMessage> arrived = chat ? Find(*chat, MESSAGE_TEXT_SENT_) : waiting;
  if (arrived.size() != 1 || arrived[0].id != *real_id) {
    return Fail("the message is not in the chat once, under its real id");
  }
  Show(*chat);
  Say("The message arrived once, and has its real id.");
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 6) {
    std::cerr << "usage: tuvo_example before-restart|after-restart SERVICE_URL USER_ID TOKEN "
                 "FOLDER\n";
    return 2;
  }
  const std::string stage = argv[1], service_url = argv[2];

  // Once per process, before any session. A real host would call
  // ApplicationBridge::InitializeLogging() here too, which logs to the console and to tuvo.log.
  tuvo::DeviceVersion::Init("1.0", 1, "Linux", "");
  tuvo::ApplicationBridge::SetMainThread();

  Host host(service_url, argv[3], argv[4], argv[5]);
  if (!host.signed_in()) return Fail("the store would not open");
  if (stage == "before-restart") return BeforeRestart(host, service_url);
  if (stage == "after-restart") return AfterRestart(host, service_url);
  return Fail("no such stage: " + stage);
}
