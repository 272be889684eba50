// The session of one signed-in user: the host makes one, initialises it on its main thread, opens
// an editor window bridge per window, feeds it websocket frames, and destroys it at sign-out.
//
// The engine keeps the user's objects in a local store, answers the editor from it so that work
// goes on offline, and keeps it in step with the service in the background. Text is UTF-8 both
// ways; an invalid sequence becomes U+FFFD. Paths pass unchanged.
//
// Threads. Initialize and HasUnseenSignals run on the thread that SetMainThread marked; the update
// entry points must not run on it (they may block on the service, for as long as its call's
// bounds allow: see StartUpdating). Every other method runs on any thread, also while the
// engine's loops write to the store. Destroy must not overlap any other call of the session or of
// one of its windows. A broken thread rule is logged as a failed CHECK and ends the process. The
// process may exit while service calls are in flight, with or without Destroy: they break off as
// it does. An exit that destroys a static session while an update entry point is in flight is
// safe too: Destroy waits for it, and an update entry point that comes meanwhile throws.
//
// Each service call runs on a thread that nobody joins. A thread whose call has ended waits for
// the next and never ends, so that the process keeps as many of them as it once had service calls
// in flight at once.
//
// Callbacks are called on engine threads, any of them and several at once, with no engine lock
// held; the engine thread waits for each to return. They must not throw, nor stop or destroy the
// session.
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
  // A serialized host settings message, a syncer.Host of syncer.proto. When given, the four URLs
  // below are not read.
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
  // seen. The user id that three of them carry is the session's.

  // A message for the editor windows of `user_id`: the base64 of its JavaScript call text. From
  // the loops' threads after a sync pass, and from the thread of UpdateFromWebsocket,
  // WebsocketDisconnected or a window's ImportedFile.
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      ToJsMessageDelegate;
  // The service refused the session's token: sign the user out, and with `delete_database` wipe
  // the store too (WipeDatabase, once the session is destroyed). From the thread of the refused
  // service call. It must not destroy the session itself.
  std::function<void(bool delete_database)> SignOutDelegate;
  // A desktop notification for a new message. Every text is base64 (an empty one stays empty):
  // the ids, the title, the text and the picture's hash. From the thread that applied a frame
  // marked `notify`.
  std::function<void(const std::string& object_id, const std::string& message_id,
                     const std::string& title, const std::string& text, const std::string& img,
                     const std::string& recipient_id, std::int32_t timeout_ms)>
      NotificationDelegate;
  // The count of unseen signals, for the account switcher: the base64 of an editor message. After
  // a sync pass that changed the count, on its thread.
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      UpdateLinkedAccountDelegate;
  // Whether edits wait to be saved: the base64 of an editor message. From the save loop's thread.
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      UpdateUnsavedChangesDelegate;
  // A write to the store failed: the latest edit may not have been kept. On the thread of the
  // failed write, after the editor has heard of the changes.
  std::function<void()> WarnDatabaseWriteErrorDelegate;

  ApplicationBridge();
  ApplicationBridge(const ApplicationBridge&) = delete;
  ApplicationBridge& operator=(const ApplicationBridge&) = delete;
  // Destroys the session first.
  ~ApplicationBridge();

  // Once per process, before the first service request and from one thread: the console and the
  // log file ("tuvo.log" beside the executable, appended to by every run). A log file that does not
  // open is said once on the console; the console goes on. Later calls do nothing.
  static void InitializeLogging();
  // One line of the host's own in the engine's log. `level` is 0 DATA, 1 INFO, 2 WARN, 3 ERROR;
  // any other value is kept and printed with a word of its own. Any thread, any time; it waits
  // only for the other lines being written.
  static void Log(std::int32_t level, std::string_view file, std::int32_t line,
                  std::string_view function, std::string_view message);

  // Marks the calling thread as the main thread. Once per process: a second call ends it.
  static void SetMainThread();
  // Whether the calling thread is the one that SetMainThread marked; ends the process before it.
  static bool IsMainThread();

  // Opens the user's store (repairing it once if it will not open) and builds the engine. On the
  // main thread, on an empty session; it blocks on the disk, not the network. Throws
  // std::invalid_argument, with nothing built, when a callback, the directory or the user id is
  // missing. After HOST_READ_ERROR it may be called again; after any other failure the session
  // must be destroyed first.
  InitStatus Initialize(const SessionSettings& settings);
  // Fills the search and unread indexes from what Initialize loaded. Once, after OK; false when
  // they could not be built, and on a second call. Any thread; it reads memory only. Throws
  // std::logic_error on a session that is not initialised: before Initialize, and after Destroy.
  bool InitializeIndexes();

  // The bridge of one editor window. It borrows the session, and must be shut down and destroyed
  // before it. Any thread; it does not block. Throws std::logic_error on a session that is not
  // initialised.
  std::unique_ptr<NativeBridge> CreateNativeBridge(std::intptr_t window);

  // The update entry points, the six below. Each throws std::logic_error, having done nothing, on
  // a session that is not initialised, and from the moment Destroy begins until a new Initialize:
  // a host thread that may call one while the session is destroyed (its websocket's, say, at the
  // exit) must catch it, or the throw ends the process.

  // Not on the main thread. Starts or wakes the syncing; the background's backlog stops, and its
  // service call in flight is cancelled. With `update_inbox` it first fetches the inbox's news on
  // this thread, blocking on the service. That service call fails if the service has not begun to
  // answer a minute after a request went (the first, or that of one of its five redirects at
  // most), or if it moves less than 512 bytes a second within some minute outside those waits, up
  // and down, redirects and all, or after an hour whatever it moves. So it returns within about
  // two minutes of a service that stands still before or while it answers, or that drips below
  // that rate, and within about seven of one that also thinks a minute before each redirect; an
  // answer that keeps just above that rate holds it until the hour.
  void StartUpdating(bool update_inbox);
  // Not on the main thread. Keeps only saving and the backlog going, for a session in the
  // background.
  void StartBackgroundUpdating();
  // Any thread; the main one is warned about in the log. Blocks until the stopped loops have ended
  // their current pass; their service calls are cancelled. Throws std::logic_error during and
  // after Destroy.
  void StopUpdating(bool continue_saving_payloads, bool continue_background_loops);
  // Not on the main thread. Fetches what changed since the last update, blocking on the service
  // as StartUpdating does; false when the call or its apply failed. Throws std::logic_error, rather
  // than return false, during and after Destroy.
  bool UpdateInbox();
  // Not on the main thread. Applies one frame of the service's websocket, blocking on the store;
  // with `notify`, shows the desktop notifications it asks for. False, with nothing applied or
  // said, when it does not parse or apply, or would take more than 1 GiB once parsed, or is 2 GiB
  // or longer (which is logged); an empty frame is true. Throws std::logic_error, rather than
  // return false, during and after Destroy.
  bool UpdateFromWebsocket(std::span<const std::uint8_t> message, bool notify);
  // Any thread. The host's websocket is down: other people's sessions are forgotten, and the
  // editor told. Throws std::logic_error during and after Destroy.
  void WebsocketDisconnected();

  // ---- Element frames. ----

  // The settings of a frame of a live element, by key. Each of "element_config_id",
  // "elements_js_url", "elements_ancillary_js_url", "elements_css_url", "cdn_base_url",
  // "base_href", "img_src", "dev_base_href", "extra_domains" and "frame_type" must be present; of
  // those, only "dev_base_href", "extra_domains" and "frame_type" may be absent. "language", when
  // present, must not be absent. "img_src" and "extra_domains" are lists split at every ",".
  using ElementFrameSettings = std::map<std::string, std::optional<std::string>>;
  // The HTML page of the frame and the Content-Security-Policy to serve with it, in that order.
  // Absent when "frame_type" is neither "controller-frame" nor "view-frame", or when the element's
  // configuration or resource manifest is not stored. Any thread, on an initialised session.
  // Throws std::invalid_argument for settings that break the rules above.
  std::optional<std::pair<std::string, std::string>> GetElementFrame(
      const ElementFrameSettings& settings);

  // ---- Queries. Any thread unless said, without blocking on the network; they read the store.
  // Each throws std::logic_error on a session that is not initialised, and answers none, false or
  // the empty text when what it looks for is not stored.

  // Whether the store has not yet finished its first sync.
  bool DatabaseIsEmpty() const;
  // The name of the signed-in user's company, if the store knows it.
  std::optional<std::string> GetCompanyName() const;
  // On the main thread only: whether at least one signal is unseen.
  bool HasUnseenSignals() const;
  // Whether the object is a stored chat thread, which opens in the editor's chat window rather
  // than in a window of its own.
  bool ShouldOpenObjectInMole(std::string_view object_id) const;
  // The absolute path of the folder that holds the user's element resources.
  std::string GetElementResourcesDirectory() const;
  // The local file of one resource of an element, or the empty text if it is not downloaded.
  std::string GetElementResourceFilePath(std::string_view element_config_id,
                                         std::string_view version, std::string_view path) const;
  // The service's four addresses, by the keys "api_base_url", "web_base_url", "cdn_base_url" and
  // "elements_base_host"; one that the session was not given is empty.
  std::map<std::string, std::string> GetHostDictionary() const;
  // The count of unseen signals (0 with `clear`), dated now, for the account switcher: the base64
  // of an editor message. Empty if it cannot be written.
  std::string GetLinkedAccountInitializationData(bool clear) const;

  // ---- Services without a session. Any thread.

  // Deletes the store that Initialize opens for the user in `directory`, and what a repair left
  // beside it; blocks on the disk. A session that has it open must be destroyed first. False
  // unless all of it is gone.
  static bool WipeDatabase(std::string_view user_id, std::string_view directory);
  // Writes a report for support (the installation's logs and this host's log file) into a new file
  // in the temporary folder that only the user can read, and returns its path; blocks on the disk.
  // The empty text when no such file can be made.
  static std::string GenerateDiagnostic();

  // Stops everything, waits for the calls in flight, and closes the store. Safe to call again,
  // and on an empty session. Blocks until the loops, the queued calls of the windows, the update
  // entry points in flight and the service calls in flight have ended; the service calls are
  // cancelled, and an update entry point that comes meanwhile throws std::logic_error.
  void Destroy();

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace tuvo
