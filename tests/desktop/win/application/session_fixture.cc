/*
 * Turns the callbacks of a session and its windows into lines of text, so that a test can compare
 * what the host was told with a list of strings. The constructor wires the session's callbacks to
 * session_events_, Store can seed the database beforehand, Start opens the session over the same
 * folder, and OpenWindow adds windows that record into whichever Events the caller names.
 * Callbacks may come on other threads, so Events guards its list with a mutex and lets a test
 * block in WaitFor until enough of them have come.
 */
#include "tests/desktop/win/application/session_fixture.h"

#include <chrono>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

#include "desktop/win/application/session.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/storage/storage.h"
#include "tests/desktop/win/application/editor_text.h"
#include "tests/desktop/win/application/host_process.h"

namespace test {
namespace {

// Where two flags are recorded they stand side by side without a space: "history 10" means that
// undo is possible and redo is not.
std::string Flag(bool value) { return value ? "1" : "0"; }

// A bar goes before a part only once the line holds something. {"7", "", "x"} gives "7||x", so an
// empty part in the middle still shows, but empty parts at the front leave no bar behind.
std::string Joined(std::initializer_list<std::string> parts) {
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : "|") + part;
  return line;
}

// An absent text and an empty one stay distinct in the recorded line: the first reads "(none)",
// the second is blank.
std::string OrNone(const std::optional<std::string>& text) { return text.value_or("(none)"); }

}  // namespace

void Events::Add(std::string line, std::string text) {
  {
    const std::lock_guard lock(mutex_);
    events_.push_back({std::move(line), std::move(text)});
  }
  // Notifies after the lock is released, so that a woken waiter does not run straight into a mutex
  // still held here.
  added_.notify_all();
}

// Returns a copy, because another thread may append, and so move the vector's storage, as soon as
// the lock is gone.
std::vector<Event> Events::Now() const {
  const std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> Events::LinesOf(const std::vector<Event>& events) {
  std::vector<std::string> lines;
  for (const Event& event : events) lines.push_back(event.line);
  return lines;
}

// The predicate is checked before the first wait, so events that came earlier count too. A timeout
// is a non-fatal failure: the caller still gets the events there are, possibly fewer than `count`,
// and must check the size before indexing. The lock is held again once the wait ends, which the
// message and the returned copy rely on.
std::vector<Event> Events::WaitFor(std::size_t count) const {
  std::unique_lock lock(mutex_);
  const bool came =
      added_.wait_for(lock, std::chrono::minutes(1), [&] { return events_.size() >= count; });
  EXPECT_TRUE(came) << "Only " << events_.size() << " of " << count << " events came.";
  return events_;
}

SessionTest::SessionTest() {
  PrepareHostProcess();
  // A lambda that captures this reference by reference refers to the member itself, so the
  // callbacks stay valid after the constructor returns. The member is declared before bridge_ and
  // therefore outlives it.
  Events& events = session_events_;
  // Makes a callback that records its name and the user id in the line and keeps the message apart
  // in the event's text. The name is captured by value, as the parameter is gone when the callback
  // runs.
  const auto text_callback = [&events](std::string name) {
    return [&events, name](const std::string& text, const std::string& user_id) {
      events.Add(name + " " + user_id, text);
    };
  };
  bridge_.ToJsMessageDelegate = text_callback("to_js");
  bridge_.SignOutDelegate = [&events](bool delete_database) {
    events.Add("sign_out " + Flag(delete_database));
  };
  // Only the object id is recorded, decoded from Base64; a test cannot see the other arguments.
  bridge_.NotificationDelegate = [&events](const std::string& object_id, const std::string&,
                                           const std::string&, const std::string&,
                                           const std::string&, const std::string&, std::int32_t) {
    events.Add("notification " + Base64Decode(object_id));
  };
  bridge_.UpdateLinkedAccountDelegate = text_callback("linked_account");
  bridge_.UpdateUnsavedChangesDelegate = text_callback("unsaved_changes");
  bridge_.WarnDatabaseWriteErrorDelegate = [&events] { events.Add("write_error"); };
}

tuvo::SessionSettings SessionTest::Settings() const {
  tuvo::SessionSettings settings;
  // The same folder and user id as in Store, so that the session finds what Store wrote.
  settings.directory = folder_.path();
  settings.user_id = USER_ID_;
  settings.session_token = "token";
  settings.user_agent = "tests/1.0";
  settings.system_version = SYSTEM_VERSION_;
  settings.build_number = BUILD_NUMBER_;
  // A port on which nothing listens.
  settings.api_base_url = "http://127.0.0.1:9";
  settings.web_base_url = "https://web.tuvo.invalid";
  settings.cdn_base_url = "https://cdn.tuvo.invalid";
  settings.elements_base_host = "elements.tuvo.invalid";
  return settings;
}

// The database is a local and is gone when this returns, which leaves the folder free for Start. A
// failed assertion leaves only this function: the calling test goes on unless it checks for fatal
// failures itself.
void SessionTest::Store(const std::vector<const google::protobuf::Message*>& objects) const {
  syncer::Database database;
  leveldb::Status status;
  ASSERT_TRUE(database.Open(USER_ID_, folder_.path(), std::string(tuvo::DefaultApiBaseUrl()), false,
                            true, &status, nullptr))
      << status.ToString();
  syncer::Changes changes(syncer::Changes::LOCAL);
  ASSERT_TRUE(database.storage()->Write(objects, &changes));
}

// The first assertion returns on failure, so the indexes are never initialized on a session that
// did not open.
void SessionTest::Start() {
  ASSERT_EQ(bridge_.Initialize(Settings()), tuvo::ApplicationBridge::InitStatus::OK);
  ASSERT_TRUE(bridge_.InitializeIndexes());
}

// The callbacks keep the bare `events` pointer, so the Events must outlive the window, which the
// caller owns.
std::unique_ptr<tuvo::NativeBridge> SessionTest::OpenWindow(Events* events, std::intptr_t handle) {
  std::unique_ptr<tuvo::NativeBridge> window = bridge_.CreateNativeBridge(handle);
  window->InitializeDelegate = [events] { events->Add("initialized"); };
  window->ToJsMessageDelegate = [events](const std::string& text, bool blocking) {
    events->Add(blocking ? "to_js blocking" : "to_js", text);
  };
  window->SignOutDelegate = [events](bool delete_database) {
    events->Add("sign_out " + Flag(delete_database));
  };
  // With a title absent, going back possible and going forward not, object "x" is recorded as
  // "foreground x (none) 10".
  window->SetForegroundObjectDelegate = [events](const std::string& id,
                                                 const std::optional<std::string>& title,
                                                 bool can_go_back, bool can_go_forward) {
    events->Add("foreground " + id + " " + title.value_or("(none)") + " " + Flag(can_go_back) +
                Flag(can_go_forward));
  };
  // No ids give the bare line "moles"; the ids a and b give "moles a b", in the order received.
  window->SetOpenMoleObjectIdsDelegate = [events](const std::vector<std::string>& ids) {
    std::string line = "moles";
    for (const std::string& id : ids) line += " " + id;
    events->Add(line);
  };
  window->SetEditorDocumentDelegate = [events](const std::optional<std::string>& id) {
    events->Add("document " + id.value_or("(none)"));
  };
  window->LocalHistoryStateChangeDelegate = [events](bool can_undo, bool can_redo) {
    events->Add("history " + Flag(can_undo) + Flag(can_redo));
  };
  window->OpenLinkDelegate = [events](const std::string& url) { events->Add("link " + url); };
  window->UpdateWithHandlerChangesDelegate = [events](const std::string& js) {
    events->Add("handler_changes", js);
  };
  window->UpdateLinkedAccountDelegate = [events](const std::string& text,
                                                 const std::string& user_id) {
    events->Add("linked_account " + user_id, text);
  };
  window->WarnDatabaseWriteErrorDelegate = [events] { events->Add("write_error"); };

  // The window actions: each text argument between bars, absent ones as "(none)".
  window->WebSocketMessageDelegate = [events](std::span<const std::uint8_t> payload) {
    // Copies the bytes by range, so zero bytes are kept and the span need not outlive the call.
    events->Add("websocket", std::string(payload.begin(), payload.end()));
  };
  window->ExportToFileDelegate =
      [events](std::int32_t request_id, const std::string& title, const std::string& file_type,
               const std::string& document_id, const std::string& secret_path,
               const std::string& table_id, const std::string& document_html,
               const std::string& print_options, const std::string& blob_ids) {
        // The document's HTML goes into the line with the other arguments, not into the event's
        // text, so a test finds the whole request in one string.
        events->Add("export " +
                    Joined({std::to_string(request_id), title, file_type, document_id, secret_path,
                            table_id, document_html, print_options, blob_ids}));
      };
  window->PrintDocumentDelegate =
      [events](std::int32_t request_id, const std::string& title, const std::string& document_id,
               const std::string& secret_path, const std::string& document_html,
               const std::string& print_options, const std::string& blob_ids) {
        events->Add("print " + Joined({std::to_string(request_id), title, document_id, secret_path,
                                       document_html, print_options, blob_ids}));
      };
  window->ImportFileDelegate = [events](std::int32_t request_id, const std::string& folder_id) {
    events->Add("import " + Joined({std::to_string(request_id), folder_id}));
  };
  window->DownloadFileDelegate = [events](const std::string& thread_id,
                                          const std::optional<std::string>& secret_path,
                                          const std::string& hash, const std::string& file_name) {
    events->Add("download " + Joined({thread_id, OrNone(secret_path), hash, file_name}));
  };
  window->OpenWindowDelegate = [events](const std::string& object_id,
                                        const std::optional<std::string>& secret_path) {
    events->Add("open_window " + Joined({object_id, OrNone(secret_path)}));
  };
  // Records nothing, unlike the window's other callbacks here. It answers with the message in
  // angle brackets, "Save" becoming "<Save>", so that translated text can be told from raw text.
  window->TranslateDelegate = [](const std::string& message) { return "<" + message + ">"; };
  window->SwitchAccountDelegate = [events](const std::string& user_id,
                                           const std::optional<std::string>& email,
                                           const std::optional<std::string>& company_id,
                                           const std::optional<std::string>& multi_account_id) {
    events->Add("switch_account " +
                Joined({user_id, OrNone(email), OrNone(company_id), OrNone(multi_account_id)}));
  };
  window->PasteDelegate = [events] { events->Add("paste"); };
  return window;
}

}  // namespace test
