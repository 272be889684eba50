// What the service reports about other people's editing sessions (who has which thread, document
// or folder open, on which device, whether they are active and in which threads they type) and
// about each user's reachability. Kept in memory only; every change it is given is reported into
// the caller's change set, so that the editor refreshes what it shows of those people.
//
// A session's `now` and a presence's times are milliseconds, compared with the engine's clock in
// whole seconds. A session is live for 20 seconds from its `now` (when `active` or `active2` says
// so), is forgotten once it is older than 60, and never counts as live without a `now`. A user is
// reachable for 300 seconds from `last_reachable`.
//
// Thread-safe: every call holds the instance's lock throughout, the change set's calls included.
// The lock comes after the storage's. Nothing fails: a missing field reads as its default.

#pragma once

#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "proto/http-common.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/mutex.h"

namespace syncer {

class Changes;

// One user's presence, as GetPresenceInfo sums it up. The caller starts from the defaults.
struct PresenceSummary {
  bool online = false;
  proto::http::Device_Type device = proto::http::Device_Type_UNKNOWN;
  std::int64_t last_online = 0;  // Unix seconds
  std::vector<std::string> editing_doc_ids;
  std::vector<std::string> active_doc_ids;
};

class Presence {
 public:
  explicit Presence(const std::string& user_id);
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;

  // Takes the sessions and presence records of one response, in order, and reports each to
  // `changes`, the stale sessions too, which are not kept. A session that moves reports its old
  // state as well. At most once in 5 seconds it then forgets the sessions that have gone stale.
  // `changes` must not be null, here and in ClearSessions.
  void Apply(const google::protobuf::RepeatedPtrField<Session>& sessions,
             const google::protobuf::RepeatedPtrField<UserPresence>& presences, Changes* changes);
  // Forgets every session, reporting each; the presence records stay.
  void ClearSessions(Changes* changes);

  // Whether somebody else is working on the object: another user's active session on it, or two
  // live sessions of the own user on that thread.
  bool IsActiveElsewhere(const std::string& object_id) const;
  // Adds, for each user with an active session that is messaging in the thread, the number that
  // goes with the thread (0 without one).
  void GetMessagingUsers(const std::string& thread_id,
                         std::map<std::string, std::int64_t>* users) const;
  // The own user always is.
  bool IsOnline(const std::string& user_id) const;
  void GetPresenceInfo(const std::string& user_id, PresenceSummary* summary) const;
  // Adds the users with a live session on the object.
  void GetActiveUsers(const std::string& object_id, std::set<std::string>* users) const;

 private:
  using SessionPtr = std::shared_ptr<const Session>;

  // All below expect lock_ to be held.
  void AddObjectSession(const std::string& object_id, const std::string& user_id,
                        const SessionPtr& session);
  void ExpireSessions(Changes* changes);

  mutable Mutex lock_;  // Guards the members below.
  const std::string user_id_;
  std::map<std::string, std::shared_ptr<const UserPresence>> user_presences_;
  // By (user id, session id).
  std::map<std::pair<std::string, std::string>, SessionPtr> sessions_;
  // By (object id, user id): one of the user's live sessions on the object.
  std::map<std::pair<std::string, std::string>, SessionPtr> object_sessions_;
  std::int64_t last_expire_usec_ = 0;
};

}  // namespace syncer
