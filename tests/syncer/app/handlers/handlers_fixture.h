// Handlers over a real, primed store in a temporary folder, on the manual clock, without an
// application: the metrics go to the handlers' own recorder.

#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/id.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/storage/storage.h"
#include "tests/support/consistency.h"
#include "tests/support/files.h"
#include "tests/support/manual_clock.h"

namespace syncer {

// A server id of the kind, numbered.
inline std::string ServerId(proto::id::Type kind, int number) {
  // The number is padded to six digits, so 12 ends in "000012" and the id has 11 characters. It
  // has to lie between 0 and 999999: with a seventh digit the unsigned subtraction below would
  // wrap around to a huge length.
  std::string digits = std::to_string(number);
  return "abcA" + std::string(1, *ID::CharFromType(kind)) + std::string(6 - digits.size(), '0') +
         digits;
}

// Gives each test a database of its own in a temporary folder and a Handlers object that works on
// it. Helpers that write, read or call handlers all share this one store, so a test sees the
// effects of its earlier steps.
class HandlersTest : public testing::Test {
 protected:
  static constexpr char USER_ID_[] = "abcAE000001";

  // The order is fixed: the database is opened, then its objects and indexes are set up, and only
  // then are the handlers built on it. A failed step is reported but does not stop the
  // constructor.
  HandlersTest() {
    EXPECT_TRUE(db_.Open(USER_ID_, folder_.path(), "https://api.tuvo.invalid", false, true, nullptr,
                         nullptr));
    EXPECT_TRUE(db_.InitializeObjectsAndIndexes());
    handlers_ = std::make_unique<Handlers>(&db_, nullptr);
  }

  // All the objects go to the store in one call, as a local change, and the resulting set of
  // changes is dropped. The caller keeps ownership of the objects.
  bool Write(const std::vector<const google::protobuf::Message*>& objects) {
    Changes changes(Changes::LOCAL);
    return db_.storage()->Write(objects, &changes);
  }
  bool Write(const google::protobuf::Message& object) { return Write({&object}); }

  template <typename T>
  std::optional<T> Load(const std::string& id) const {
    return db_.storage()->Load<T>(id, /*follow_temp_ids=*/true);
  }
  std::vector<std::string> ReadIndex(const std::string& index_id) const {
    std::vector<std::string> ids;
    db_.index()->Read(index_id, &ids);
    return ids;
  }

  // Runs a handler on a request given as a message, in PbLite text; the response on success.
  template <typename Response, typename Request>
  std::optional<Response> Call(proto::handlers::Handler handler, const Request& request,
                               Changes* changes) {
    // The request and the response both pass through text, so a call covers parsing and
    // serializing as well. The partial variants accept messages whose required fields are not set.
    std::string text;
    EXPECT_TRUE(request.SerializePartialToPbLiteString(&text));
    std::string serialized;
    // On failure the output is not parsed, and the empty optional is the only sign the caller
    // gets.
    if (!handlers_->Call(handler, text, &serialized, changes, /*pblite=*/true)) return {};
    Response response;
    EXPECT_TRUE(response.ParsePartialFromPbLiteString(serialized)) << serialized;
    return response;
  }

  // The metrics recorded so far, by name, with their arguments; taken from the recorder.
  std::multimap<std::string, std::map<std::string, std::string>> TakeMetrics() {
    proto::api::RecordMetricsRequest taken;
    handlers_->metrics()->TakePendingMetrics(&taken);
    // A multimap, because one name may be recorded several times; count() then gives the number of
    // recordings.
    std::multimap<std::string, std::map<std::string, std::string>> metrics;
    for (const auto& metric : taken.metrics()) {
      std::map<std::string, std::string> arguments;
      for (const auto& argument : metric.arguments()) {
        // If a metric repeats an argument name, the last value wins.
        arguments[argument.name()] = argument.value();
      }
      metrics.emplace(metric.name(), arguments);
    }
    return metrics;
  }

  // The private routines.
  std::int64_t NewestMessageUsec(const std::string& thread_id) const {
    return handlers_->NewestMessageUsec(thread_id);
  }
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> PresenceMap() {
    // The map belongs to the handlers and is guarded by their lock, so it is copied while the lock
    // is held and the test works on the copy. Each pair holds the time of the last message first,
    // then the time it was recorded.
    Lock lock(&handlers_->lock_);
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> map;
    for (const auto& [id, entry] : handlers_->presence_map_) {
      map[id] = {entry.last_message_usec, entry.recorded_usec};
    }
    return map;
  }
  // Friendship is not inherited in C++, so test classes derived from this one reach private
  // members of Handlers through forwarding methods like this.
  bool DeleteFolderObjectsOf(const std::string& object_id, Changes* changes,
                             const std::string& deletion_id) {
    return handlers_->DeleteFolderObjectsOf(object_id, changes, deletion_id);
  }
  std::string FolderObjectPosition(const std::vector<std::string>& ids, bool at_end) const {
    return handlers_->FolderObjectPosition(ids, at_end);
  }
  // Takes the handlers as an argument, so a test can also pass an object other than handlers_.
  static bool ApplyServiceResponse(Handlers& handlers, bool answered,
                                   const proto::api::SyncerResponse& response) {
    return handlers.ApplyServiceResponse(answered, response);
  }
  bool FindFolderMember(const std::string& folder_id, const std::string& user_id,
                        FolderMember* member) const {
    return handlers_->FindFolderMember(folder_id, user_id, member);
  }

  // Members are destroyed in reverse order. The handlers hold a pointer to the database and go
  // first, then the database, and the folder with its files goes last, so this order has to stay.
  const test::TempFolder folder_;
  test::ManualClock clock_;
  Database db_;
  std::unique_ptr<Handlers> handlers_;
};

}  // namespace syncer
