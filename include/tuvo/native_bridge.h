// The bridge of one editor window: routes the editor's messages to the engine and its replies
// back, answers data loads and handler calls from the local store on the session's thread pool, and
// gives the editor its initialisation options.
//
// Made by ApplicationBridge::CreateNativeBridge, and borrowing that session: ShutDown and destroy
// it before the session. Text is UTF-8 both ways; an invalid sequence becomes U+FFFD. Link URLs,
// titles and file names come from the editor and reach the host unchecked.
//
// Threads. Messages are routed on the thread that delivers them, and the callbacks of the routed
// operations run on it before the call returns; loads and handler calls run on pool threads,
// in no fixed order, and their replies carry the editor's request id. Callbacks must not throw,
// and must not shut down or destroy the bridge.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tuvo/export.h"

namespace tuvo {

class TUVO_EXPORT NativeBridge {
 public:
  // Each callback may be left unset: what would call it then does nothing.

  // The editor has initialised.
  std::function<void()> InitializeDelegate;
  // A message for this window's editor: the base64 of its JavaScript call text.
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
  // A link the user opened. Unchecked: the host decides what it opens.
  std::function<void(const std::string& url)> OpenLinkDelegate;
  // After a handler call that changed anything, before its reply: the base64 of an editor message
  // that says what changed, for the host to pass on.
  std::function<void(const std::string& js)> UpdateWithHandlerChangesDelegate;
  // After a handler call that changed the count of unseen signals: the base64 of an editor
  // message for the account switcher.
  std::function<void(const std::string& message_pblite_base64, const std::string& user_id)>
      UpdateLinkedAccountDelegate;
  // After a handler call whose write to the store failed.
  std::function<void()> WarnDatabaseWriteErrorDelegate;

  NativeBridge(const NativeBridge&) = delete;
  NativeBridge& operator=(const NativeBridge&) = delete;
  ~NativeBridge();

  // The editor's initialisation options, as JSON text. With an object id or a secret path, the
  // object that the window opens on, and what it needs first.
  std::string InitOptions(const std::optional<std::string>& object_id,
                          const std::optional<std::string>& secret_path, bool open_signals_on_load,
                          bool open_mole_on_load);
  // The editor's page has loaded: calls InitializeDelegate.
  void jsInitialized();

  // One message of the editor: the PbLite text of a FromJs, and its operation code. After
  // ShutDown it is dropped with a warning.
  void handleMessagePbLiteWithCode(std::string_view pblite, std::int32_t code);
  // The same without the shutdown guard.
  void doHandleMessagePbLiteWithCode(std::string_view pblite, std::int32_t code);

  // Sends the editor a message that carries only `op`. Always true.
  bool InvokeOp(std::string_view name, std::int32_t op, bool blocking = false);
  static std::string FromJsOpName(std::int32_t code);

  // Refuses new messages and waits for the calls in flight. Safe to call again.
  void ShutDown();

 private:
  friend class ApplicationBridge;
  struct Window;

  explicit NativeBridge(std::unique_ptr<Window> window);

  const std::unique_ptr<Window> window_;
};

}  // namespace tuvo
