// A stand-in for the service, on a free port of loopback, for tests and for the demo.
//
// It speaks the service's API as the engine's transport does: PUT to "/2/" + the endpoint, with a
// protocol buffer for body (gzip when the client says so) and the session's bearer token. It
// answers "zero-partial", "partial", "save-payloads", "metrics", "checksum-filter",
// "checksum", "backlog", "load-object" and "get-parcels" from a World and the parcels that a
// test gives it; any other endpoint gets 404. Bulk payloads come by GET from url() + "/bulk/" and
// the files of the content network from cdn_url() + "/" + hash. A request
// without the token, or with a revoked one, gets 401 with the text by which the service says that
// the token is no good.
//
// A test decides the fate of the requests to come: answered, held until released, failed with
// status 500, dropped (carried out, and the connection broken before the answer), or garbled
// (carried out, and answered with status 200 and bytes that are no message). While the
// service is down every request fails with 503. Beside the API, "PUT /standin/down" and
// "PUT /standin/up" do the same for a client of the program.
//
// Thread-safe. The destructor releases what is held and waits for the server's threads.

#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "tests/standin/world.h"

namespace standin {

class Service {
 public:
  enum class Fate { ANSWER, HOLD, FAIL, DROP, GARBLE };

  struct Options {
    std::string token = "standin-token";
    // The signed-in user, whom the service makes.
    std::string user_name = "Ada Lovelace";
    // Told a plain line for each thing that the service does. Called with the lock held.
    std::function<void(const std::string&)> narrate;
    // The service's time in microseconds, by which it dates messages; unset, the wall clock.
    std::function<std::int64_t()> clock;
  };

  // How long the Await functions wait before they give up.
  static constexpr std::chrono::seconds PATIENCE_{30};

  Service();
  explicit Service(Options options);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service();

  // Without a trailing "/".
  const std::string& url() const { return url_; }
  const std::string& user_id() const { return user_id_; }
  // The base of the content network's files, without a trailing "/".
  std::string cdn_url() const { return url_ + "/cdn"; }
  std::string token() const;

  // ---- The world ----

  // Calls `read` with the world, under the service's lock.
  template <typename Read>
  auto Inspect(Read read) const {
    const std::lock_guard lock(mutex_);
    return read(world_);
  }
  // Takes the objects as the service's own; see World::Put.
  std::vector<std::string> Put(const syncer::Payload& objects);
  // A chat of the signed-in user with a new user `other_name`, and `messages` messages between
  // them, oldest first, alternately from each. Returns the thread's id.
  std::string AddChat(std::string_view other_name, int messages);
  // A message that another user sends to a thread. Returns its id.
  std::string PostMessage(const std::string& thread_id, const std::string& author_id,
                          std::string_view text);
  std::vector<std::string> TakeFrames();
  // A parcel that "get-parcels" hands out when asked for its type and key; replaces one held.
  void PutParcel(const syncer::Parcel& parcel);
  // A payload to download in bulk; returns its URL, without a scheme as the service gives it.
  std::string AddBulkPayload(const syncer::Payload& payload);
  // From now on an answer to a partial carries at most `changes` changes; the client asks for
  // the pages that follow by their number, in `user_action_sequence`. 0: all in one answer.
  void SetPageSize(int changes);
  // Objects that the service holds but hands out only in a bulk payload, as it does old history;
  // returns the payload's URL, as AddBulkPayload does.
  std::string AddHistory(const syncer::Payload& objects);
  // The next answer to a partial, of either kind, announces the bulk payload at the URL among its
  // resources, after those announced before it.
  void Announce(const std::string& url);
  // A file of the content network, under its hash.
  void AddCdnFile(const std::string& hash, const std::string& bytes);

  // ---- Fates ----

  // The next `times` requests to the endpoint meet `fate`; then they are answered again.
  void SetFate(std::string_view endpoint, Fate fate, int times = 1);
  // Every request from now on is answered: the fates that are set and not yet met are forgotten.
  // What is held stays held until released.
  void ClearFates();
  // Down, every request fails with 503 and nothing is carried out.
  void SetDown(bool down);
  // From now on the token is refused, as one that has expired or as one that is no good.
  void RevokeToken(bool expired);
  // Blocks until `count` requests to the endpoint are held. False when that takes too long.
  bool AwaitHeld(std::string_view endpoint, int count = 1);
  // Lets every request held at the endpoint go on, to be answered.
  void Release(std::string_view endpoint);

  // ---- What came ----

  // The requests that reached the endpoint, whatever became of them.
  int Count(std::string_view endpoint) const;
  // Blocks until `count` requests have reached the endpoint, and their answers are decided.
  // False when that takes too long.
  bool AwaitCount(std::string_view endpoint, int count);
  // Their bodies, decompressed, oldest first.
  std::vector<std::string> Bodies(std::string_view endpoint) const;
  template <typename Request>
  std::vector<Request> Requests(std::string_view endpoint) const {
    std::vector<Request> requests;
    for (const std::string& body : Bodies(endpoint))
      requests.emplace_back().ParsePartialFromString(body);
    return requests;
  }

 private:
  struct Plan {
    Fate fate = Fate::ANSWER;
    int times = 0;
  };
  struct Endpoint {
    std::vector<std::string> bodies;
    int decided = 0;
    std::vector<Plan> plans;
    int held = 0;
    // Raised by Release: a request held under an older one goes on.
    int releases = 0;
  };

  void Serve(const std::string& endpoint, const httplib::Request& request,
             httplib::Response& response);
  // A GET of a bulk payload (by number) or of a file of the content network (by hash). The
  // downloads count as the endpoints "bulk" and "cdn", and meet their fates.
  void Download(const std::string& endpoint, const std::string& name,
                const httplib::Request& request, httplib::Response& response);
  // The fate of one request that has passed the token check. Takes a plan's turn.
  Fate Decide(Endpoint& endpoint);
  // Carries out a request to one of the known endpoints; false when its body does not parse.
  bool Answer(const std::string& endpoint, const std::string& body, std::string* answer);
  void Say(const std::string& line) const;

  const Options options_;
  const std::unique_ptr<httplib::Server> server_;
  std::string url_;
  std::string user_id_;
  std::thread thread_;

  mutable std::mutex mutex_;  // Guards the members below.
  std::condition_variable changed_;
  World world_;
  std::string token_;
  std::optional<bool> revoked_expired_;
  bool down_ = false;
  bool stopping_ = false;
  std::map<std::string, Endpoint, std::less<>> endpoints_;
  std::map<std::pair<int, std::string>, syncer::Parcel> parcels_;  // By type and key.
  std::vector<std::string> bulk_payloads_;                         // Serialized; by number.
  int page_size_ = 0;
  std::vector<std::string> announced_;            // URLs, for the next partial.
  std::map<std::string, std::string> cdn_files_;  // By hash.
};

}  // namespace standin
