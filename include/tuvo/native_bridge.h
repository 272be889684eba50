// The bridge of one editor window: routes the editor's messages to the engine and its replies
// back, answers data loads and handler calls from the local store on the session's thread pool, and
// gives the editor its initialisation options.
//
// Made by ApplicationBridge::CreateNativeBridge, and borrowing that session: ShutDown and destroy
// it before the session. Text is UTF-8 both ways; an invalid sequence becomes U+FFFD.
//
// Unchecked. Link URLs, titles, file names, secret paths, ids and the texts of an export come from
// the editor, and reach the host as the editor sent them: the host decides what it opens, writes
// or shows. A title may hold "/" (printing alone takes slashes out), a file name may hold a path.
//
// Threads. Messages are routed on the thread that delivers them, and the callbacks of the routed
// operations run on it before the call returns; loads and handler calls run on pool threads,
// in no fixed order, and their replies carry the editor's request id. The host's own calls run on
// any thread. No engine lock is held while a callback runs. Callbacks must not throw, and must not
// shut down or destroy the bridge.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tuvo/export.h"

namespace tuvo {

class TUVO_EXPORT NativeBridge {
 public:
  // The keys held down with a keyboard shortcut, as bits.
  enum Modifiers : std::uint32_t {
    SHIFT = 1,
    ALT = 2,
    META = 4,
    CTRL = 8,
  };

  // ---- Callbacks. Each may be left unset: what would call it then does nothing, and a request of
  // the editor that waits for it stays unanswered.

  // The editor has initialised. On the thread of jsInitialized.
  std::function<void()> InitializeDelegate;
  // A message for this window's editor: the base64 of its JavaScript call text. On the thread of
  // the message or host call that it answers, or on a pool thread for a load or handler call.
  std::function<void(const std::string& pblite_base64, bool blocking)> ToJsMessageDelegate;
  // The editor signs the user out; the local store is to be deleted.
  std::function<void(bool delete_database)> SignOutDelegate;
  // The object in the foreground, and whether the window can go back or forward. No title is
  // given when it is empty.
  std::function<void(const std::string& id, const std::optional<std::string>& title,
                     bool can_go_back, bool can_go_forward)>
      SetForegroundObjectDelegate;
  std::function<void(const std::vector<std::string>& object_ids)> SetOpenMoleObjectIdsDelegate;
  // The document in the editor, or none.
  std::function<void(const std::optional<std::string>& id)> SetEditorDocumentDelegate;
  std::function<void(bool can_undo, bool can_redo)> LocalHistoryStateChangeDelegate;
  // A link the user opened. Unchecked: any scheme, any host.
  std::function<void(const std::string& url)> OpenLinkDelegate;
  // After a handler call that changed anything, before its reply, on its pool thread: the base64
  // of an editor message that says what changed, for the host to pass on.
  std::function<void(const std::string& js)> UpdateWithHandlerChangesDelegate;
  // After a handler call that changed the count of unseen signals, on its pool thread: the base64
  // of an editor message for the account switcher.
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      UpdateLinkedAccountDelegate;
  // After a handler call whose write to the store failed, on its pool thread.
  std::function<void()> WarnDatabaseWriteErrorDelegate;

  // A frame for the host to send on its websocket: the window's presence, or its transient
  // sections. The presence carries the session's user and this window's session id, whatever the
  // editor said.
  std::function<void(std::span<const std::uint8_t> payload)> WebSocketMessageDelegate;
  // Export a document to a file of `file_type` ("pdf", "docx", "html", "xlsx" or "csv") and then
  // call ExportedToFile with `request_id`. The local edits are on their way to the service. The
  // title is the stored one, slashes included, or the translation of "Untitled"; the other texts
  // are the editor's, unchecked.
  std::function<void(std::int32_t request_id, const std::string& title,
                     const std::string& file_type, const std::string& document_id,
                     const std::string& secret_path, const std::string& table_id,
                     const std::string& document_html, const std::string& print_options,
                     const std::string& blob_ids)>
      ExportToFileDelegate;
  // Print a document, then call PrintedDocument with `request_id`. The title has no "/" or "\".
  std::function<void(std::int32_t request_id, const std::string& title,
                     const std::string& document_id, const std::string& secret_path,
                     const std::string& document_html, const std::string& print_options,
                     const std::string& blob_ids)>
      PrintDocumentDelegate;
  // Let the user pick a file to import into the folder (empty for none), upload it, and then call
  // ImportedFile with `request_id` and the service's answer.
  std::function<void(std::int32_t request_id, const std::string& folder_id)> ImportFileDelegate;
  // Download a message's file. The file name is the editor's, unchecked: it may hold a path.
  std::function<void(const std::string& thread_id, const std::optional<std::string>& secret_path,
                     const std::string& hash, const std::string& file_name)>
      DownloadFileDelegate;
  // Open an object in a new window. From the editor's message, or from ImportedFile for the
  // imported thread (then with an empty secret path) on the thread that called it.
  std::function<void(const std::string& object_id, const std::optional<std::string>& secret_path)>
      OpenWindowDelegate;
  // The host's translation of a fixed English text: "Untitled", for a document without a title.
  // Unset, the English text is used.
  std::function<std::string(const std::string& message)> TranslateDelegate;
  // Switch to another signed-in account. The email and company are the target user's and the
  // multi-account id the signed-in user's, each when the store has it.
  std::function<void(const std::string& user_id, const std::optional<std::string>& email,
                     const std::optional<std::string>& company_id,
                     const std::optional<std::string>& multi_account_id_to_set)>
      SwitchAccountDelegate;
  // Paste from the clipboard into the editor.
  std::function<void()> PasteDelegate;

  NativeBridge(const NativeBridge&) = delete;
  NativeBridge& operator=(const NativeBridge&) = delete;
  // Shuts the window down first, waiting for its calls in flight.
  ~NativeBridge();

  // The editor's initialisation options, as JSON text. With an object id or a secret path, the
  // object that the window opens on, and what it needs first. Any thread; it reads the store, and
  // does not fail: what cannot be read is left out. Not after the session is destroyed.
  std::string InitOptions(const std::optional<std::string>& object_id,
                          const std::optional<std::string>& secret_path, bool open_signals_on_load,
                          bool open_mole_on_load);
  // The editor's page has loaded: calls InitializeDelegate.
  void jsInitialized();

  // One message of the editor: the PbLite text of a FromJs, and its operation code. Any thread;
  // it blocks on nothing but the host's callbacks and, for a few operations, a read of the store:
  // loads and handler calls are queued. A text that does not parse is logged by its size. After
  // ShutDown it is dropped with a warning.
  void handleMessagePbLiteWithCode(std::string_view pblite, std::int32_t code);
  // The same without the shutdown guard: ShutDown does not wait for it.
  void doHandleMessagePbLiteWithCode(std::string_view pblite, std::int32_t code);

  // ---- The host's answers to the editor's export, print and import. Any thread, also after
  // ShutDown, but not after the session is destroyed; each answers the request of `request_id`.

  void ExportedToFile(std::int32_t request_id, bool success);
  void PrintedDocument(std::int32_t request_id, bool success);
  // `fetch_bytes` is the service's serialized ImportFileResponse, none when the upload gave none;
  // `error` when the upload failed. The response is applied to the store on this thread, blocking
  // on it; bytes that do not parse, or would take more than 1 GiB once parsed, or are 2 GiB or
  // longer, are taken as none. With `request_id` -1 no request waits: the
  // imported thread opens in a new window instead (OpenWindowDelegate).
  void ImportedFile(std::int32_t request_id,
                    std::optional<std::span<const std::uint8_t>> fetch_bytes, bool error);

  // ---- Messages that the host starts. Any thread, also while editor messages are handled; each
  // sends at most one message through ToJsMessageDelegate, on the calling thread, and blocks on
  // nothing else.

  // Sends the editor a message that carries only `op`; `name` is not read. Always true.
  bool InvokeOp(std::string_view name, std::int32_t op, bool blocking = false);
  // The operation code of an editor message in decimal, such as "63".
  static std::string FromJsOpName(std::int32_t code);
  // A keyboard shortcut that the host's window caught. Bits other than the four are dropped.
  void InvokeJsKeyboardShortcut(std::string_view key, Modifiers mods);
  // Brings a chat message into view.
  void FocusMessage(std::string_view message_id);
  // Opens a chat thread in the editor's chat window, at the message when one is given.
  void OpenChatMole(std::string_view thread_id, std::optional<std::string_view> message_id);

  // Refuses new messages and waits for the calls in flight, loads and handler calls among them.
  // Safe to call again. Not from inside a callback of this window: it would wait for itself.
  void ShutDown();

 private:
  friend class ApplicationBridge;
  struct Window;

  explicit NativeBridge(std::unique_ptr<Window> window);

  const std::unique_ptr<Window> window_;
};

constexpr NativeBridge::Modifiers operator|(NativeBridge::Modifiers a, NativeBridge::Modifiers b) {
  return static_cast<NativeBridge::Modifiers>(static_cast<std::uint32_t>(a) |
                                              static_cast<std::uint32_t>(b));
}

}  // namespace tuvo
