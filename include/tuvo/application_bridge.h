// The session of one signed-in user: the host makes one, initialises it on its main thread, opens
// an editor window bridge per window, feeds it websocket frames, and destroys it at sign-out.
//
// The engine keeps the user's objects in a local store, answers the editor from it so that work
// goes on offline, and keeps it in step with the service in the background. Text is UTF-8 both
// ways; an invalid sequence becomes U+FFFD.
//
// Threads. Initialize runs on the thread that SetMainThread marked; the update entry points must
// not run on it (they may block on the network). Other methods run on any thread. Callbacks are
// called on engine threads, any of them, and must not throw, stop or destroy the session.
//
// Misuse by the host throws: std::invalid_argument for a bad argument, std::logic_error for a call
// that needs an initialised session. Everything else reports failure in its result.

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tuvo/export.h"

namespace tuvo {

class NativeBridge;

// What Initialize needs to know of the session.
struct SessionSettings {
  // The folder under which the user's store lives.
  std::string directory;
  // Names the store too.
  std::string user_id;
  // The bearer token of every request to the service.
  std::string session_token;
  std::string user_agent;
  // The host system's description and the client's build, for the editor.
  std::string system_version;
  std::int32_t build_number = 0;
  // A serialized host settings message. When given, the four URLs below are not read.
  std::optional<std::vector<std::uint8_t>> host_data;
  std::string api_base_url;
  std::string web_base_url;
  std::string cdn_base_url;
  std::string elements_base_host;
};

class TUVO_EXPORT ApplicationBridge {
 public:
  enum class InitStatus {
    OK = 0,
    CORRUPT = 1,          // The store would not open: it is damaged.
    IO_ERROR = 2,         // The store would not open: the file system failed, or another
                          // instance holds it.
    LOAD_ERROR = 3,       // The store opened, but its objects could not be loaded.
    OTHER = 4,            // The store would not open for another reason.
    HOST_READ_ERROR = 5,  // `host_data` did not parse. Initialize may be called again.
  };

  // The callbacks. Assign all six before Initialize, which binds them: later assignments are not
  // seen. Each runs on an engine thread.

  // A message for the editor windows of `user_id`: the base64 of its JavaScript call text.
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      ToJsMessageDelegate;
  // The service refused the session's token: sign the user out.
  std::function<void(bool delete_database)> SignOutDelegate;
  // A desktop notification. `title` and `text` are base64.
  std::function<void(const std::string& object_id, const std::string& message_id,
                     const std::string& title, const std::string& text, const std::string& img,
                     const std::string& recipient_id, std::int32_t timeout_ms)>
      NotificationDelegate;
  // The count of unseen signals, for the account switcher: the base64 of an editor message.
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      UpdateLinkedAccountDelegate;
  // Whether edits wait to be saved: the base64 of an editor message.
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      UpdateUnsavedChangesDelegate;
  // A write to the store failed: the latest edit may not have been kept.
  std::function<void()> WarnDatabaseWriteErrorDelegate;

  ApplicationBridge();
  ApplicationBridge(const ApplicationBridge&) = delete;
  ApplicationBridge& operator=(const ApplicationBridge&) = delete;
  // Destroys the session first.
  ~ApplicationBridge();

  // Once per process, before the first service request: the console and the log file
  // ("tuvo.log" beside the executable).
  static void InitializeLogging();
  // One line of the host's own in the engine's log. `level` is 0 DATA, 1 INFO, 2 WARN, 3 ERROR.
  static void Log(std::int32_t level, std::string_view file, std::int32_t line,
                  std::string_view function, std::string_view message);

  // Marks the calling thread as the main thread. Once per process.
  static void SetMainThread();
  static bool IsMainThread();

  // Opens the user's store (repairing it once if it will not open) and builds the engine. On the
  // main thread, on an empty session. Throws std::invalid_argument when a callback is unset.
  InitStatus Initialize(const SessionSettings& settings);
  // Fills the search and unread indexes from what Initialize loaded. Once, after OK.
  bool InitializeIndexes();

  // The bridge of one editor window. It borrows the session, and must be shut down and destroyed
  // before it. Throws std::logic_error on a session that is not initialised.
  std::unique_ptr<NativeBridge> CreateNativeBridge(std::intptr_t window);

  // Not on the main thread. Starts or wakes the syncing, and with `update_inbox` fetches the
  // inbox's news at once.
  void StartUpdating(bool update_inbox);
  // Keeps only saving and the backlog going, for a session in the background.
  void StartBackgroundUpdating();
  // Any thread. Returns once the stopped loops have stopped.
  void StopUpdating(bool continue_saving_payloads, bool continue_background_loops);
  // Not on the main thread. Fetches what changed since the last update; false when that failed.
  bool UpdateInbox();
  // Not on the main thread. Applies one frame of the service's websocket; with `notify`, shows
  // the desktop notifications it asks for. False when it does not parse or apply.
  bool UpdateFromWebsocket(std::span<const std::uint8_t> message, bool notify);
  // The host's websocket is down: other people's sessions are forgotten, and the editor told.
  void WebsocketDisconnected();

  // ---- Element frames. ----

  // The settings of a frame of a live element, by key. Each of "element_config_id",
  // "elements_js_url", "elements_ancillary_js_url", "elements_css_url", "cdn_base_url",
  // "base_href", "img_src", "dev_base_href", "extra_domains" and "frame_type" must be present; of
  // those, only "dev_base_href" and "extra_domains" may be absent. "language", when present, must
  // not be absent. "img_src" and "extra_domains" are lists split at every ",".
  using ElementFrameSettings = std::map<std::string, std::optional<std::string>>;
  // The HTML page of the frame and the Content-Security-Policy to serve with it, in that order.
  // Absent when "frame_type" is neither "controller-frame" nor "view-frame", or when the element's
  // configuration or resource manifest is not stored. Any thread, on an initialised session.
  // Throws std::invalid_argument for settings that break the rules above.
  std::optional<std::pair<std::string, std::string>> GetElementFrame(
      const ElementFrameSettings& settings);

  // Stops everything, waits for the calls in flight, and closes the store. Safe to call again.
  void Destroy();

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace tuvo
