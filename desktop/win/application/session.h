// What an ApplicationBridge holds for its signed-in user: the host settings, the store, the
// delegate, the transport, the engine, and the thread pool on which the windows' loads and handler
// calls run.
//
// Empty until Initialize has opened the store, and again after Destroy. The members are written
// only by Initialize and Destroy, which the host never overlaps with another call; everything else
// reads them from any thread. An exit may yet run Destroy, from a static session's destructor,
// under an update call of the host's that it broke off: so Destroy waits for those to leave.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/win/application/call_counter.h"
#include "desktop/win/application/host_delegate.h"
#include "tuvo/application_bridge.h"

namespace platform {
class ThreadPool;
}  // namespace platform

namespace syncer {
class API;
class Application;
class Database;
class Host;
class Payload;
}  // namespace syncer

namespace proto::bridge {
class ToJs;
}  // namespace proto::bridge

namespace tuvo {

// The service whose URL names every store, whatever service the session speaks to: a store
// stays the same when the host points it elsewhere.
std::string_view DefaultApiBaseUrl();

// Hidden, though nested in an exported class: it is no part of what the library offers.
struct __attribute__((visibility("hidden"))) ApplicationBridge::Session {
  // Held by an update call of the host's for its length. Throws std::logic_error on an empty
  // session, and once Destroy has begun.
  class [[nodiscard]] UpdateCall {
   public:
    explicit UpdateCall(Session& session);

   private:
    const CallCounter::Entry entry_;
  };

  Session();
  ~Session();

  InitStatus Initialize(const SessionSettings& settings, HostCallbacks callbacks);
  // Opens the store, repairing it once if need be, and loads the primed kinds.
  InitStatus OpenStore();
  bool InitializeIndexes();
  // Cancels the service calls in flight, waits for the update calls, and tears everything down.
  void Destroy();

  // For a call that needs an initialised session: throws std::logic_error on any other.
  void RequireInitialized() const;
  syncer::Application& application() const;
  // DIRECTORY/USER.staticResources, from the root.
  std::string ElementResourcesDirectory() const;
  // Hands a message to the editor windows of the user, unless it cannot be written.
  void PushToEditor(const proto::bridge::ToJs& message) const;

  std::unique_ptr<syncer::Host> host_;
  std::unique_ptr<syncer::Database> database_;
  std::unique_ptr<HostDelegate> delegate_;
  std::unique_ptr<syncer::API> api_;
  std::unique_ptr<syncer::Application> application_;
  // What Initialize loaded, until InitializeIndexes has built the indexes from it.
  std::unique_ptr<syncer::Payload> primed_objects_;
  std::unique_ptr<platform::ThreadPool> pool_;
  CallCounter update_calls_{CallCounter::LateCalls::REFUSED};

  std::string directory_;
  std::string user_id_;
  // A new one per Initialize; every window's presence session id begins with it.
  std::string presence_session_id_;
  std::string system_version_;
  std::int32_t build_number_ = 0;
};

}  // namespace tuvo
