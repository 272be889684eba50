/*
 * Drives one engine session from a test and turns its callbacks into state that the test can wait
 * on. A request gets an id, is serialized to PbLite and goes to the window; what comes back passes
 * through HearReply or HearNews, which decode it, store it under mutex_ and then signal heard_.
 * The Await methods sleep on heard_ until their own condition holds or PATIENCE_ runs out. The
 * window exists only after a successful Initialize, so Post and what is built on it need an OK
 * status.
 */
#include "tests/desktop/win/application/desktop_host.h"

#include <gtest/gtest.h>

#include <thread>

#include "proto/handlers.pb.h"
#include "tests/desktop/win/application/editor_text.h"
#include "tests/desktop/win/application/host_process.h"

namespace test {
namespace {

// How HearReply tells the reply to a request from other script sent to the window: the decoded
// text starts with this call.
constexpr std::string_view REPLY_CALL_ = "platform.native.bridge.invokeResponseCallback(";

// Runs `call` on a thread of its own and waits for it.
template <typename Call>
auto OffTheMainThread(Call call) {
  // The result is made before the thread runs, so `call` must return a default-constructible type
  // and not void; the void entry points below start their own threads instead.
  decltype(call()) result{};
  std::thread([&] { result = call(); }).join();
  return result;
}

}  // namespace

ServiceAccount ServiceAccount::Of(const standin::Service& service) {
  return {service.url(), service.cdn_url(), service.user_id(), service.token()};
}

// The delegates are set before Initialize, so whatever the engine reports while it starts already
// finds them. They capture `this`, so the host must stay in place until the session is destroyed.
DesktopHost::DesktopHost(const ServiceAccount& account, const std::string& folder,
                         bool store_may_warn) {
  PrepareHostProcess();
  session_.ToJsMessageDelegate = [this](const std::string& message, const std::string&) {
    HearNews(message);
  };
  session_.SignOutDelegate = [this](bool delete_database) {
    {
      const std::lock_guard lock(mutex_);
      sign_out_ = delete_database;
    }
    // Signalled after the lock is released, so that a woken waiter doesn't at once block on
    // mutex_.
    heard_.notify_all();
  };
  session_.NotificationDelegate = [](auto&&...) {};
  session_.UpdateLinkedAccountDelegate = [](auto&&...) {};
  session_.UpdateUnsavedChangesDelegate = [this](const std::string& message, const std::string&) {
    // Decoded before the lock is taken, which keeps parsing out of the time that other threads
    // wait.
    const proto::bridge::ToJs news = ToJsOf(message);
    {
      const std::lock_guard lock(mutex_);
      unsaved_changes_.push_back(news.update_unsaved_changes().unsaved_changes());
    }
    heard_.notify_all();
  };
  session_.WarnDatabaseWriteErrorDelegate = [this, store_may_warn] {
    // The counter is atomic, so it is raised without mutex_ and store_warnings() can read it at
    // any moment.
    ++store_warnings_;
    if (!store_may_warn) ADD_FAILURE() << "A write to the store failed";
  };

  tuvo::SessionSettings settings;
  settings.directory = folder;
  settings.user_id = account.user_id;
  settings.session_token = account.token;
  settings.user_agent = "tuvo-tests";
  settings.system_version = "Linux (test)";
  settings.build_number = 1;
  settings.api_base_url = account.url;
  settings.web_base_url = account.url;
  settings.cdn_base_url = account.cdn_url;
  settings.elements_base_host = "127.0.0.1";
  status_ = session_.Initialize(settings);
  // Leaves window_ null, which the destructor allows for; a test must check status() before it
  // posts anything.
  if (status_ != tuvo::ApplicationBridge::InitStatus::OK) return;
  EXPECT_TRUE(session_.InitializeIndexes());

  window_ = session_.CreateNativeBridge(/*window=*/1);
  window_->ToJsMessageDelegate = [this](const std::string& message, bool) { HearReply(message); };
}

DesktopHost::~DesktopHost() {
  // The window came from the session, so it is shut down and released before Destroy. It is null
  // when Initialize failed, but the session is destroyed in either case.
  if (window_) window_->ShutDown();
  window_.reset();
  session_.Destroy();
}

void DesktopHost::StartUpdating(bool update_inbox) {
  std::thread([&] { session_.StartUpdating(update_inbox); }).join();
}

void DesktopHost::StartBackgroundUpdating() {
  std::thread([&] { session_.StartBackgroundUpdating(); }).join();
}

void DesktopHost::StopUpdating(bool continue_saving_payloads, bool continue_background_loops) {
  std::thread([&] {
    session_.StopUpdating(continue_saving_payloads, continue_background_loops);
  }).join();
}

bool DesktopHost::UpdateInbox() {
  return OffTheMainThread([&] { return session_.UpdateInbox(); });
}

bool DesktopHost::UpdateFromWebsocket(const std::string& frame, bool notify) {
  return OffTheMainThread([&] {
    // The frame is passed as a pointer and a length, so zero bytes inside it don't cut it short.
    // It stays valid because the caller waits for the thread.
    return session_.UpdateFromWebsocket(
        {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()}, notify);
  });
}

// Takes the message by value, so the id is set on a copy and the caller's message can be posted
// again under a new id. The first id is 1.
std::int32_t DesktopHost::Post(proto::bridge::FromJs message) {
  {
    const std::lock_guard lock(mutex_);
    message.set_request_id(next_request_id_++);
  }
  std::string text;
  EXPECT_TRUE(message.SerializePartialToPbLiteString(&text));
  // mutex_ must not be held here: if the reply came during this call, HearReply would lock the
  // same non-recursive mutex on this thread.
  window_->handleMessagePbLiteWithCode(text, message.op());
  return message.request_id();
}

// The condition is checked before sleeping, so a reply that came before this call is found at
// once. It stays in replies_ and can be awaited again.
std::optional<proto::bridge::FromJsResponse> DesktopHost::AwaitReply(std::int32_t request_id) {
  std::unique_lock lock(mutex_);
  if (!heard_.wait_for(lock, PATIENCE_, [&] { return replies_.contains(request_id); })) {
    ADD_FAILURE() << "No reply to request " << request_id;
    return std::nullopt;
  }
  return replies_[request_id];
}

std::map<std::int32_t, proto::bridge::FromJsResponse> DesktopHost::replies() {
  const std::lock_guard lock(mutex_);
  return replies_;
}

syncer::LoadData_Response DesktopHost::Load(const syncer::LoadData_Request& request) {
  proto::bridge::FromJs message;
  message.set_op(proto::bridge::FromJs::LOAD_DATA);
  *message.mutable_load_data() = request;
  // Without a reply this gives an empty response, and AwaitReply has already failed the test.
  return AwaitReply(Post(message)).value_or(proto::bridge::FromJsResponse()).load_data();
}

std::optional<std::string> DesktopHost::CallHandler(proto::handlers::Handler handler,
                                                    const std::string& request_pblite) {
  proto::bridge::FromJs message;
  message.set_op(proto::bridge::FromJs::CALL_HANDLER);
  message.mutable_call_handler()->set_handler(handler);
  message.mutable_call_handler()->set_request_pblite(request_pblite);
  const auto reply = AwaitReply(Post(message));
  // A missing reply has failed the test in AwaitReply, whereas a reply that reports failure only
  // yields nothing, so tests can expect a handler to refuse.
  if (!reply || !reply->call_handler().success()) return std::nullopt;
  return reply->call_handler().response_pblite();
}

std::int32_t DesktopHost::PostMessage(const std::string& thread_id, const std::string& text) {
  proto::handlers::SendMessage_Request send;
  send.mutable_message()->set_thread_id(thread_id);
  send.mutable_message()->set_text(text);
  proto::bridge::FromJs message;
  message.set_op(proto::bridge::FromJs::CALL_HANDLER);
  message.mutable_call_handler()->set_handler(proto::handlers::SEND_MESSAGE);
  // The request is nested: its PbLite text becomes a string field of the bridge message, which
  // Post then serializes as a whole.
  EXPECT_TRUE(send.SerializePartialToPbLiteString(
      message.mutable_call_handler()->mutable_request_pblite()));
  return Post(message);
}

std::string DesktopHost::SendMessage(const std::string& thread_id, const std::string& text) {
  const auto reply = AwaitReply(PostMessage(thread_id, text));
  proto::handlers::SendMessage_Response sent;
  if (!reply || !reply->call_handler().success() ||
      !sent.ParsePartialFromPbLiteString(reply->call_handler().response_pblite())) {
    return "";
  }
  return sent.message_id();
}

// Joins two parts of one response: the index gives the order of the messages, the objects give
// their content.
std::vector<syncer::Message> DesktopHost::OpenChat(const std::string& thread_id) {
  syncer::LoadData_Request request;
  auto* bulk_load = request.add_bulk_loads();
  bulk_load->set_type(syncer::LoadData_Request_BulkLoad::THREAD);
  bulk_load->set_arg0(thread_id);
  const syncer::LoadData_Response loaded = Load(request);

  // Holds pointers into `loaded`, which outlives the map's use; the messages are copied only when
  // they enter `chat`.
  std::map<std::string, const syncer::Message*> messages;
  for (const syncer::Message& message : loaded.objects().messages()) {
    messages[message.id()] = &message;
  }
  std::vector<syncer::Message> chat;
  for (const auto& index : loaded.indexes()) {
    if (index.name() != "Message/" + thread_id) continue;
    for (const auto& entry : index.entries()) {
      // An entry whose message didn't come with the response is skipped, so the chat can be
      // shorter than its index.
      if (messages.contains(entry.object_id())) chat.push_back(*messages[entry.object_id()]);
    }
  }
  return chat;
}

std::vector<proto::bridge::ToJs> DesktopHost::news() {
  const std::lock_guard lock(mutex_);
  return news_;
}

// Ids are not removed from announced_, so an earlier announcement satisfies this at once; it can't
// be used to wait for a second change of the same object.
bool DesktopHost::AwaitAnnounced(const std::string& id) {
  std::unique_lock lock(mutex_);
  if (!heard_.wait_for(lock, PATIENCE_, [&] { return announced_.contains(id); })) {
    ADD_FAILURE() << "The editor heard nothing of " << id;
    return false;
  }
  return true;
}

std::optional<std::string> DesktopHost::AwaitRealId(const std::string& temp_id) {
  std::unique_lock lock(mutex_);
  if (!heard_.wait_for(lock, PATIENCE_, [&] { return real_ids_.contains(temp_id); })) {
    ADD_FAILURE() << "No real id for " << temp_id;
    return std::nullopt;
  }
  return real_ids_[temp_id];
}

std::string DesktopHost::RealIdOr(const std::string& id) {
  const std::lock_guard lock(mutex_);
  const auto real = real_ids_.find(id);
  return real == real_ids_.end() ? id : real->second;
}

// `count` is a minimum: more messages may be returned, and after a timeout, which fails the test,
// fewer.
std::vector<syncer::UnsavedChanges> DesktopHost::AwaitUnsavedChanges(std::size_t count) {
  std::unique_lock lock(mutex_);
  if (!heard_.wait_for(lock, PATIENCE_, [&] { return unsaved_changes_.size() >= count; })) {
    ADD_FAILURE() << "Only " << unsaved_changes_.size() << " unsaved-changes messages";
  }
  return unsaved_changes_;
}

std::optional<bool> DesktopHost::AwaitSignOut() {
  std::unique_lock lock(mutex_);
  if (!heard_.wait_for(lock, PATIENCE_, [&] { return sign_out_.has_value(); })) {
    ADD_FAILURE() << "Not signed out";
  }
  return sign_out_;
}

void DesktopHost::HearNews(const std::string& base64) {
  const proto::bridge::ToJs news = ToJsOf(base64);
  {
    // One lock covers all three collections, so a waiter that sees an id here also finds the
    // message in news_. A message without a network update has empty lists and is only recorded.
    const std::lock_guard lock(mutex_);
    news_.push_back(news);
    for (const auto& pair : news.update_from_network().changes().temp_ids()) {
      real_ids_[pair.temp_id()] = pair.real_id();
    }
    for (const auto& id : news.update_from_network().changes().ids()) announced_.insert(id);
  }
  heard_.notify_all();
}

void DesktopHost::HearReply(const std::string& base64) {
  if (!Base64Decode(base64).starts_with(REPLY_CALL_)) return;  // An op that the host invoked.
  const Reply reply = ReplyOf(base64);
  {
    const std::lock_guard lock(mutex_);
    // A second reply with the same id would replace the first.
    replies_[reply.request_id] = reply.response;
  }
  heard_.notify_all();
}

}  // namespace test
