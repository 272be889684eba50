#include "tests/standin/service.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace standin {
namespace {

constexpr std::string_view API_PREFIX_ = "/2/";
constexpr char PROTOBUF_TYPE_[] = "application/x-protobuf";
// What the service says of a token that it does not know; the client signs the user out on it.
constexpr char INVALID_TOKEN_TEXT_[] = "OAuth token is invalid or expired";
constexpr char EXPIRED_TEXT_[] = " (simple expiration)";

constexpr int STATUS_BAD_REQUEST_ = 400;
constexpr int STATUS_UNAUTHORIZED_ = 401;
constexpr int STATUS_NOT_FOUND_ = 404;
constexpr int STATUS_FAILED_ = 500;
constexpr int STATUS_UNAVAILABLE_ = 503;

constexpr std::array<std::string_view, 9> ENDPOINTS_ = {
    "zero-partial", "partial", "save-payloads", "metrics",    "checksum-filter",
    "checksum",     "backlog", "load-object",   "get-parcels"};

// "3 objects", and what each creation is called now.
std::string Describe(const syncer::Payload& payload) {
  int objects = 0;
  std::string named;
  ForEachObject(payload, [&](proto::id::Type, const Object& object) {
    ++objects;
    const std::string temp_id = GetString(object, "temp_id");
    if (!temp_id.empty()) named += ", " + temp_id + " is now " + GetString(object, "id");
  });
  return std::to_string(objects) + (objects == 1 ? " object" : " objects") + named;
}

}  // namespace

Service::Service() : Service(Options()) {}

Service::Service(Options options)
    : options_(std::move(options)),
      server_(std::make_unique<httplib::Server>()),
      world_(options_.clock),
      token_(options_.token) {
  syncer::Payload user;
  user.add_users()->set_name(options_.user_name);
  user_id_ = world_.Put(user).front();
  world_.TakeFrames();

  server_->Put(std::string(API_PREFIX_) + "(.*)",
               [this](const httplib::Request& request, httplib::Response& response) {
                 Serve(request.matches[1], request, response);
               });
  server_->Get("/bulk/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
    Download("bulk", request.matches[1], request, response);
  });
  server_->Get("/cdn/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
    Download("cdn", request.matches[1], request, response);
  });
  server_->Put("/standin/(down|up)", [this](const httplib::Request& request, httplib::Response&) {
    SetDown(request.matches[1] == "down");
  });
  // The server cannot stop while a connection is kept open.
  server_->set_keep_alive_max_count(1);

  const int port = server_->bind_to_any_port("127.0.0.1");
  url_ = "http://127.0.0.1:" + std::to_string(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop that came before this would be lost, and the library has no event for it.
  while (!server_->is_running()) std::this_thread::yield();
}

Service::~Service() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

std::string Service::token() const {
  const std::lock_guard lock(mutex_);
  return token_;
}

std::vector<std::string> Service::Put(const syncer::Payload& objects) {
  const std::lock_guard lock(mutex_);
  return world_.Put(objects);
}

std::string Service::AddChat(std::string_view other_name, int messages) {
  const std::lock_guard lock(mutex_);
  syncer::Payload other;
  other.add_users()->set_name(std::string(other_name));
  const std::string other_id = world_.Put(other).front();

  syncer::Payload chat;
  syncer::Thread& thread = *chat.add_threads();
  thread.set_thread_class(proto::threads::ThreadEnum::TWO_PERSON_CHAT);
  thread.set_title(std::string(other_name));
  thread.set_created_usec(world_.NowUsec());
  const std::string thread_id = world_.Put(chat).front();

  syncer::Payload members;
  for (const std::string& user : {user_id_, other_id}) {
    syncer::ThreadMember& member = *members.add_thread_members();
    member.set_thread_id(thread_id);
    member.set_user_id(user);
  }
  syncer::Message last;
  for (int i = 0; i < messages; ++i) {
    syncer::Message& message = *members.add_messages();
    message.set_thread_id(thread_id);
    message.set_author_id(i % 2 == 0 ? other_id : user_id_);
    message.set_text("Message " + std::to_string(i + 1));
    message.set_created_usec(world_.NowUsec());
    last = message;
  }
  world_.Put(members);

  // The inbox lists the chat under the time of its newest message.
  thread.set_inbox_position(last.created_usec() ? last.created_usec() : thread.created_usec());
  thread.set_id(thread_id);
  *thread.mutable_inbox_record()->mutable_snippet_message() = last;
  world_.Put(chat);
  world_.TakeFrames();
  return thread_id;
}

std::string Service::PostMessage(const std::string& thread_id, const std::string& author_id,
                                 std::string_view text) {
  const std::lock_guard lock(mutex_);
  syncer::Payload posted;
  syncer::Message& message = *posted.add_messages();
  message.set_thread_id(thread_id);
  message.set_author_id(author_id);
  message.set_text(std::string(text));
  message.set_created_usec(world_.NowUsec());
  return world_.Put(posted).front();
}

std::vector<std::string> Service::TakeFrames() {
  const std::lock_guard lock(mutex_);
  return world_.TakeFrames();
}

void Service::PutParcel(const syncer::Parcel& parcel) {
  const std::lock_guard lock(mutex_);
  parcels_[{parcel.type(), parcel.key()}] = parcel;
}

std::string Service::AddBulkPayload(const syncer::Payload& payload) {
  const std::lock_guard lock(mutex_);
  bulk_payloads_.push_back(payload.SerializePartialAsString());
  // The service's URLs come without a scheme; the client puts one in front.
  return url_.substr(url_.find("//") + 2) + "/bulk/" + std::to_string(bulk_payloads_.size() - 1);
}

void Service::SetPageSize(int changes) {
  const std::lock_guard lock(mutex_);
  page_size_ = changes;
}

std::string Service::AddHistory(const syncer::Payload& objects) {
  syncer::Payload bulk;
  {
    const std::lock_guard lock(mutex_);
    world_.PutHistory(objects, &bulk);
  }
  return AddBulkPayload(bulk);
}

void Service::Announce(const std::string& url) {
  const std::lock_guard lock(mutex_);
  announced_.push_back(url);
}

void Service::AddCdnFile(const std::string& hash, const std::string& bytes) {
  const std::lock_guard lock(mutex_);
  cdn_files_[hash] = bytes;
}

void Service::Download(const std::string& name, const std::string& file,
                       const httplib::Request& request, httplib::Response& response) {
  std::unique_lock lock(mutex_);
  Endpoint& endpoint = endpoints_[name];
  endpoint.bodies.push_back(file);
  ++endpoint.decided;
  changed_.notify_all();
  const auto fail = [&](int status, const std::string& why) {
    Say(name + " " + file + ": " + why);
    response.status = status;
    response.set_content(why, "text/plain");
  };
  // Bulk payloads are the user's, and need the token; the content network's files are public.
  if (name == "bulk" && request.get_header_value("Authorization") != "Bearer " + token_) {
    return fail(STATUS_UNAUTHORIZED_, INVALID_TOKEN_TEXT_);
  }
  if (down_ || stopping_) return fail(STATUS_UNAVAILABLE_, "failed, the service is down");
  if (Decide(endpoint) != Fate::ANSWER) return fail(STATUS_FAILED_, "failed, as the test asked");
  const std::string* bytes = nullptr;
  if (name == "cdn") {
    const auto found = cdn_files_.find(file);
    if (found != cdn_files_.end()) bytes = &found->second;
  } else {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(file.data(), file.data() + file.size(), number);
    if (error == std::errc() && end == file.data() + file.size() &&
        number < bulk_payloads_.size()) {
      bytes = &bulk_payloads_[number];
    }
  }
  if (!bytes) return fail(STATUS_NOT_FOUND_, "no such file");
  Say(name + " " + file + ": " + std::to_string(bytes->size()) + " bytes");
  response.set_content(*bytes, "application/octet-stream");
}

void Service::SetFate(std::string_view endpoint, Fate fate, int times) {
  const std::lock_guard lock(mutex_);
  endpoints_[std::string(endpoint)].plans.push_back({fate, times});
}

void Service::ClearFates() {
  const std::lock_guard lock(mutex_);
  for (auto& [name, endpoint] : endpoints_) endpoint.plans.clear();
}

void Service::SetDown(bool down) {
  const std::lock_guard lock(mutex_);
  down_ = down;
  Say(down ? "down" : "up");
}

void Service::RevokeToken(bool expired) {
  const std::lock_guard lock(mutex_);
  revoked_expired_ = expired;
}

bool Service::AwaitHeld(std::string_view endpoint, int count) {
  std::unique_lock lock(mutex_);
  Endpoint& waited = endpoints_[std::string(endpoint)];
  return changed_.wait_for(lock, PATIENCE_, [&] { return waited.held >= count; });
}

void Service::Release(std::string_view endpoint) {
  {
    const std::lock_guard lock(mutex_);
    ++endpoints_[std::string(endpoint)].releases;
  }
  changed_.notify_all();
}

int Service::Count(std::string_view endpoint) const {
  const std::lock_guard lock(mutex_);
  const auto found = endpoints_.find(endpoint);
  return found == endpoints_.end() ? 0 : static_cast<int>(found->second.bodies.size());
}

bool Service::AwaitCount(std::string_view endpoint, int count) {
  std::unique_lock lock(mutex_);
  Endpoint& waited = endpoints_[std::string(endpoint)];
  return changed_.wait_for(lock, PATIENCE_, [&] { return waited.decided >= count; });
}

std::vector<std::string> Service::Bodies(std::string_view endpoint) const {
  const std::lock_guard lock(mutex_);
  const auto found = endpoints_.find(endpoint);
  return found == endpoints_.end() ? std::vector<std::string>() : found->second.bodies;
}

void Service::Serve(const std::string& name, const httplib::Request& request,
                    httplib::Response& response) {
  std::unique_lock lock(mutex_);
  Endpoint& endpoint = endpoints_[name];
  endpoint.bodies.push_back(request.body);
  const auto decided = [&](int status, const std::string& why) {
    ++endpoint.decided;
    changed_.notify_all();
    if (status == 200) return;
    Say(name + ": " + why);
    response.status = status;
    response.set_content(why, "text/plain");
  };

  if (request.get_header_value("Authorization") != "Bearer " + token_ || revoked_expired_) {
    return decided(
        STATUS_UNAUTHORIZED_,
        std::string(INVALID_TOKEN_TEXT_) + (revoked_expired_.value_or(false) ? EXPIRED_TEXT_ : ""));
  }
  if (std::find(ENDPOINTS_.begin(), ENDPOINTS_.end(), name) == ENDPOINTS_.end()) {
    return decided(STATUS_NOT_FOUND_, "no such endpoint");
  }
  if (down_ || stopping_) return decided(STATUS_UNAVAILABLE_, "failed, the service is down");
  Fate fate = Decide(endpoint);
  if (fate == Fate::HOLD) {
    Say(name + ": held");
    const int releases = endpoint.releases;
    ++endpoint.held;
    changed_.notify_all();
    changed_.wait(lock, [&] { return endpoint.releases != releases || stopping_; });
    --endpoint.held;
    if (stopping_) return decided(STATUS_UNAVAILABLE_, "failed, the service is stopping");
    fate = Fate::ANSWER;
  }
  if (fate == Fate::FAIL) return decided(STATUS_FAILED_, "failed, as the test asked");

  std::string answer;
  if (!Answer(name, request.body, &answer)) return decided(STATUS_BAD_REQUEST_, "not understood");
  decided(200, "");
  if (fate == Fate::GARBLE) {
    Say(name + ": carried out, and answered with garbage");
    // A field whose length runs past the end.
    return response.set_content(std::string("\x0a\x7f", 2), PROTOBUF_TYPE_);
  }
  if (fate == Fate::DROP) {
    Say(name + ": carried out, and the connection broken before the answer");
    response.set_chunked_content_provider(PROTOBUF_TYPE_,
                                          [](std::size_t, httplib::DataSink&) { return false; });
    return;
  }
  response.set_content(answer, PROTOBUF_TYPE_);
}

Service::Fate Service::Decide(Endpoint& endpoint) {
  while (!endpoint.plans.empty() && endpoint.plans.front().times == 0) {
    endpoint.plans.erase(endpoint.plans.begin());
  }
  if (endpoint.plans.empty()) return Fate::ANSWER;
  Plan& plan = endpoint.plans.front();
  --plan.times;
  return plan.fate;
}

bool Service::Answer(const std::string& endpoint, const std::string& body, std::string* answer) {
  if (endpoint == "zero-partial" || endpoint == "partial") {
    proto::api::PartialRequest request;
    if (!request.ParsePartialFromString(body)) return false;
    proto::api::SyncerResponse response;
    world_.Changes(endpoint == "partial" ? request.min_updated_usec() : 0, &response,
                   request.user_action_sequence(), page_size_);
    for (const std::string& url : std::exchange(announced_, {})) {
      proto::api::SyncerResource& resource = *response.add_resources();
      resource.set_type(proto::api::SyncerResource::PAYLOADS);
      resource.set_url(url);
    }
    Say(endpoint + ": " + Describe(response.payloads()) +
        (response.more_data() ? ", more to come" : "") +
        (response.resources_size()
             ? ", " + std::to_string(response.resources_size()) + " bulk payloads to fetch"
             : ""));
    return response.SerializePartialToString(answer);
  }
  if (endpoint == "save-payloads") {
    proto::api::SavePayloadsRequest request;
    if (!request.ParsePartialFromString(body)) return false;
    proto::api::SyncerResponse response;
    world_.Save(request, response.mutable_payloads());
    Say(endpoint + ": saved " + Describe(response.payloads()));
    return response.SerializePartialToString(answer);
  }
  if (endpoint == "checksum-filter" || endpoint == "checksum") {
    proto::api::ChecksumRequest request;
    if (!request.ParsePartialFromString(body)) return false;
    proto::api::SyncerResponse response;
    if (endpoint == "checksum-filter") {
      world_.CompareChecksums(request, &response);
      Say(endpoint + ": " + std::to_string(response.root_ids_to_sync_size()) + " to sync, " +
          std::to_string(response.root_ids_to_destroy_size()) + " to destroy");
    } else {
      for (const proto::api::RootData& root : request.root_data()) {
        world_.AddRoot(root.root_id(), &response);
      }
      Say(endpoint + ": " + Describe(response.payloads()));
    }
    return response.SerializePartialToString(answer);
  }
  if (endpoint == "backlog") {
    proto::api::BacklogRequest request;
    if (!request.ParsePartialFromString(body)) return false;
    // The backlog is what changed since the client's backlog checkpoint, in one page.
    proto::api::SyncerResponse response;
    world_.Changes(request.backlog_updated_usec(), &response);
    response.mutable_payloads()->clear_min_updated_usec();
    response.mutable_payloads()->set_backlog_updated_usec(world_.sequence());
    Say(endpoint + ": " + Describe(response.payloads()));
    return response.SerializePartialToString(answer);
  }
  if (endpoint == "load-object") {
    proto::api::ObjectRequest request;
    if (!request.ParsePartialFromString(body)) return false;
    proto::api::ObjectResponse response;
    response.set_id(request.id());
    const Object* object = world_.Find(request.id());
    if (object) {
      const std::string root = GetString(*object, "root_id");
      world_.AddRoot(root.empty() ? request.id() : root, response.mutable_syncer_response());
    }
    Say(endpoint + ": " +
        (object ? Describe(response.syncer_response().payloads()) : "no such object"));
    return response.SerializePartialToString(answer);
  }
  if (endpoint == "get-parcels") {
    proto::api::GetParcelsRequest request;
    if (!request.ParsePartialFromString(body)) return false;
    // Each parcel asked for that the service holds, whatever version the client quoted.
    proto::api::SyncerResponse response;
    for (const syncer::Parcel& wanted : request.parcels()) {
      const auto found = parcels_.find({wanted.type(), wanted.key()});
      if (found != parcels_.end()) *response.mutable_payloads()->add_parcels() = found->second;
    }
    Say(endpoint + ": " + std::to_string(response.payloads().parcels_size()) + " of " +
        std::to_string(request.parcels_size()));
    return response.SerializePartialToString(answer);
  }
  if (endpoint == "metrics") {
    proto::api::RecordMetricsRequest request;
    if (!request.ParsePartialFromString(body)) return false;
    Say(endpoint + ": " + std::to_string(request.metrics_size()) + " recorded");
    return proto::api::GenericResponse().SerializePartialToString(answer);
  }
  return false;
}

void Service::Say(const std::string& line) const {
  if (options_.narrate) options_.narrate(line);
}

}  // namespace standin
