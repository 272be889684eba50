// A desktop host of the engine for tests that go through the public classes alone: one session of
// the stand-in service's user over a store in a folder, with one editor window. The editor's
// messages are built from the generated classes and sent as PbLite; the replies and everything the
// engine tells the host are collected as they come, on the engine's threads.
//
// Made and destroyed on the test's main thread, which it makes the host's main thread. Each Await
// gives up after a while and then fails the test.

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "proto/bridge.pb.h"
#include "proto/handlers_enum.pb.h"
#include "proto/syncer.pb.h"
#include "tests/standin/service.h"
#include "tuvo/application_bridge.h"
#include "tuvo/native_bridge.h"

namespace test {

// Where the service is and whom to sign in: what a host in another process than the service's
// needs to know of it.
struct ServiceAccount {
  std::string url;
  std::string cdn_url;
  std::string user_id;
  std::string token;

  static ServiceAccount Of(const standin::Service& service);
};

class DesktopHost {
 public:
  static constexpr std::chrono::seconds PATIENCE_{30};

  // Signs the service's user in; status() says how that went, and only OK gives a window. The
  // store's warnings are counted, and fail the test unless `store_may_warn`.
  DesktopHost(const standin::Service& service, const std::string& folder,
              bool store_may_warn = false)
      : DesktopHost(ServiceAccount::Of(service), folder, store_may_warn) {}
  DesktopHost(const ServiceAccount& account, const std::string& folder,
              bool store_may_warn = false);
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;
  // Shuts the window down and destroys the session.
  ~DesktopHost();

  tuvo::ApplicationBridge::InitStatus status() const { return status_; }
  tuvo::ApplicationBridge& session() { return session_; }
  tuvo::NativeBridge& window() { return *window_; }

  // The update entry points, each on a thread of its own, as the main thread must not run them.
  void StartUpdating(bool update_inbox = true);
  void StartBackgroundUpdating();
  void StopUpdating(bool continue_saving_payloads, bool continue_background_loops);
  bool UpdateInbox();
  bool UpdateFromWebsocket(const std::string& frame, bool notify = false);

  // ---- The editor ----

  // Sends a message under its op's code, with the next request id; returns that id.
  std::int32_t Post(proto::bridge::FromJs message);
  // The reply to a request, or nothing when none came.
  std::optional<proto::bridge::FromJsResponse> AwaitReply(std::int32_t request_id);
  // The replies so far, by request id.
  std::map<std::int32_t, proto::bridge::FromJsResponse> replies();
  syncer::LoadData_Response Load(const syncer::LoadData_Request& request);
  // Calls a handler as the editor does and waits for its reply: the response, or nothing when the
  // call failed.
  template <typename Response, typename Request>
  std::optional<Response> Call(proto::handlers::Handler handler, const Request& request) {
    std::string request_pblite;
    Response response;
    if (!request.SerializePartialToPbLiteString(&request_pblite)) return std::nullopt;
    const std::optional<std::string> response_pblite = CallHandler(handler, request_pblite);
    if (!response_pblite || !response.ParsePartialFromPbLiteString(*response_pblite)) {
      return std::nullopt;
    }
    return response;
  }
  // The editor's SEND_MESSAGE, without waiting for the reply; its request id.
  std::int32_t PostMessage(const std::string& thread_id, const std::string& text);
  // The same, waiting for the reply: the message's temporary id, or "" when the call failed.
  std::string SendMessage(const std::string& thread_id, const std::string& text);
  // What the editor shows of a chat when it opens it: the newest messages, oldest first.
  std::vector<syncer::Message> OpenChat(const std::string& thread_id);

  // ---- What the engine told the host ----

  // Every message for the editor windows, in order.
  std::vector<proto::bridge::ToJs> news();
  // Waits until the editor has been told that the object changed; false when it was not.
  bool AwaitAnnounced(const std::string& id);
  // The real id that the engine has heard for a temporary one, or nothing.
  std::optional<std::string> AwaitRealId(const std::string& temp_id);
  // The real id that the editor has been told of for `id`, without waiting; else `id` itself.
  std::string RealIdOr(const std::string& id);
  // The unsaved-changes messages, once there are `count` of them.
  std::vector<syncer::UnsavedChanges> AwaitUnsavedChanges(std::size_t count);
  // The argument of the session's SignOutDelegate, once it was called.
  std::optional<bool> AwaitSignOut();
  // How often the session warned that the store failed.
  int store_warnings() const { return store_warnings_; }

 private:
  // The response of a handler, in PbLite, or nothing when the call failed.
  std::optional<std::string> CallHandler(proto::handlers::Handler handler,
                                         const std::string& request_pblite);
  void HearNews(const std::string& base64);
  void HearReply(const std::string& base64);

  tuvo::ApplicationBridge session_;
  tuvo::ApplicationBridge::InitStatus status_;
  std::unique_ptr<tuvo::NativeBridge> window_;

  std::mutex mutex_;  // Guards the members below.
  std::condition_variable heard_;
  std::int32_t next_request_id_ = 1;
  std::map<std::int32_t, proto::bridge::FromJsResponse> replies_;
  std::vector<proto::bridge::ToJs> news_;
  std::map<std::string, std::string> real_ids_;
  std::set<std::string> announced_;
  std::vector<syncer::UnsavedChanges> unsaved_changes_;
  std::optional<bool> sign_out_;
  std::atomic<int> store_warnings_ = 0;
};

}  // namespace test
