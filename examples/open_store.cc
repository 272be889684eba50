// The least host of the engine: it opens a user's store, opens an editor window on it, and closes
// both again, with no service and no editor. The README shows it; a real host then does what
// docs/embedding.md describes.
//
//   tuvo_open_store FOLDER
//
// Exits with 1 when the store does not open.

#include <tuvo/application_bridge.h>
#include <tuvo/device_version.h>
#include <tuvo/native_bridge.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: tuvo_open_store FOLDER\n";
    return 2;
  }
  // Once per process, before any session, on the thread that is to be the main one.
  tuvo::DeviceVersion::Init("1.0", 1, "Linux", "");
  tuvo::ApplicationBridge::SetMainThread();

  tuvo::ApplicationBridge session;
  // All six before Initialize. They run on the engine's threads.
  session.ToJsMessageDelegate = [](const std::string& /*message_base64*/,
                                   const std::string& /*user_id*/) {};
  session.SignOutDelegate = [](bool /*delete_database*/) {};
  session.NotificationDelegate = [](auto&&...) {};
  session.UpdateLinkedAccountDelegate = [](auto&&...) {};
  session.UpdateUnsavedChangesDelegate = [](auto&&...) {};
  session.WarnDatabaseWriteErrorDelegate = [] {};

  tuvo::SessionSettings settings;
  settings.directory = argv[1];
  settings.user_id = "EHcAEAAAAAB";  // As the service named the user at sign-in.
  settings.session_token = "the token of the sign-in";
  settings.user_agent = "my-host/1.0";
  settings.api_base_url = "https://api.example";
  if (session.Initialize(settings) != tuvo::ApplicationBridge::InitStatus::OK ||
      !session.InitializeIndexes()) {
    std::cerr << "The store would not open.\n";
    return 1;
  }

  std::unique_ptr<tuvo::NativeBridge> window = session.CreateNativeBridge(/*window=*/1);
  window->ToJsMessageDelegate = [](const std::string& /*message_base64*/, bool /*blocking*/) {};
  const std::string options = window->InitOptions(std::nullopt, std::nullopt, false, false);
  std::cout << "The store of EHcAEAAAAAB is open in " << argv[1]
            << ", and the editor's options take " << options.size() << " bytes.\n";

  // Windows first, then the session.
  window->ShutDown();
  window.reset();
  session.Destroy();
  return 0;
}
