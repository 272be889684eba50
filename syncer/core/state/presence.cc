// Presence: the sessions and presence records that the service reports, and the questions that
// the store, the handlers and the host ask of them.

#include "syncer/core/state/presence.h"

#include <algorithm>

#include "syncer/core/base/clock.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/session_fields.h"

namespace syncer {

namespace {

constexpr std::int64_t LIVE_SECONDS_ = 20;
constexpr std::int64_t STALE_SECONDS_ = 60;
constexpr std::int64_t REACHABLE_SECONDS_ = 300;
constexpr std::int64_t EXPIRY_INTERVAL_USEC_ = 5'000'000;
constexpr std::int64_t USEC_PER_SECOND_ = 1'000'000;
constexpr std::int64_t MSEC_PER_SECOND_ = 1'000;

std::int64_t NowSeconds() { return timestamp() / USEC_PER_SECOND_; }

// How long ago a time in milliseconds was, in whole seconds; negative for one ahead of the clock.
std::int64_t SecondsSince(std::int64_t msec) { return NowSeconds() - msec / MSEC_PER_SECOND_; }

bool IsRecent(const Session& session) {
  return session.has_now() && SecondsSince(session.now()) < LIVE_SECONDS_;
}

bool IsLiveActive(const Session& session) { return session.active() && IsRecent(session); }
bool IsLiveActive2(const Session& session) { return session.active2() && IsRecent(session); }
bool IsLive(const Session& session) { return IsLiveActive(session) || IsLiveActive2(session); }

bool IsStale(const Session& session) {
  return session.has_now() && SecondsSince(session.now()) > STALE_SECONDS_;
}

bool IsReachable(const UserPresence& presence) {
  return presence.has_last_reachable() &&
         SecondsSince(presence.last_reachable()) < REACHABLE_SECONDS_;
}

// Which device is shown for a user with sessions on several: the desktop first, then the web.
int DeviceRank(proto::http::Device_Type device) {
  switch (device) {
    case proto::http::Device_Type_MAC:
    case proto::http::Device_Type_WINDOWS:
      return 4;
    case proto::http::Device_Type_WEB:
      return 3;
    case proto::http::Device_Type_IPAD:
    case proto::http::Device_Type_ANDROID_TABLET:
      return 2;
    case proto::http::Device_Type_IPHONE:
    case proto::http::Device_Type_ANDROID_PHONE:
      return 1;
    default:
      return 0;
  }
}

// What a session has open: its folders and its thread.
std::set<std::string> SessionObjectIds(const Session& session) {
  const std::vector<std::string> folder_ids = FolderUnionIds(session.folder_union());
  std::set<std::string> ids(folder_ids.begin(), folder_ids.end());
  if (session.has_thread_id()) ids.insert(session.thread_id());
  return ids;
}

// Calls back with every entry of a map keyed by pairs whose first member is `first`.
template <typename Map, typename Callback>
void ForEachWithFirst(const Map& map, const std::string& first, Callback callback) {
  for (auto it = map.lower_bound({first, std::string()});
       it != map.end() && it->first.first == first; ++it) {
    callback(it->first.second, *it->second);
  }
}

}  // namespace

Presence::Presence(const std::string& user_id) : user_id_(user_id) {}

void Presence::Apply(const google::protobuf::RepeatedPtrField<Session>& sessions,
                     const google::protobuf::RepeatedPtrField<UserPresence>& presences,
                     Changes* changes) {
  const Lock lock(&lock_);
  for (const Session& session : sessions) {
    changes->AddSession(session);
    if (IsStale(session)) continue;

    auto copy = std::make_shared<const Session>(session);
    const std::set<std::string> objects = SessionObjectIds(session);
    const auto [stored, inserted] =
        sessions_.try_emplace({session.user_id(), session.session_id()}, copy);
    if (!inserted) {
      // The session has moved on: it no longer stands for the user on what it has left.
      for (const std::string& object : SessionObjectIds(*stored->second)) {
        if (!objects.contains(object)) object_sessions_.erase({object, session.user_id()});
      }
      changes->AddSession(*stored->second);
      stored->second = copy;
    }
    if (IsLive(session)) {
      for (const std::string& object : objects) AddObjectSession(object, session.user_id(), copy);
    }
  }

  for (const UserPresence& presence : presences) {
    changes->AddUserPresence(presence);
    user_presences_[presence.user_id()] = std::make_shared<const UserPresence>(presence);
  }
  ExpireSessions(changes);
}

void Presence::AddObjectSession(const std::string& object_id, const std::string& user_id,
                                const SessionPtr& session) {
  const auto [stored, inserted] = object_sessions_.try_emplace({object_id, user_id}, session);
  // The user's newest session on the object stands for them.
  if (!inserted && session->now() > stored->second->now()) stored->second = session;
}

void Presence::ExpireSessions(Changes* changes) {
  const std::int64_t now_usec = timestamp();
  // A clock that went back waits until it passes the last run again.
  if (now_usec - last_expire_usec_ < EXPIRY_INTERVAL_USEC_) return;
  last_expire_usec_ = now_usec;

  std::erase_if(sessions_, [&](const auto& entry) {
    if (!IsStale(*entry.second)) return false;
    changes->AddSession(*entry.second);
    return true;
  });
  std::erase_if(object_sessions_, [](const auto& entry) { return !IsLive(*entry.second); });
}

void Presence::ClearSessions(Changes* changes) {
  const Lock lock(&lock_);
  for (const auto& [key, session] : sessions_) changes->AddSession(*session);
  sessions_.clear();
  object_sessions_.clear();
}

bool Presence::IsActiveElsewhere(const std::string& object_id) const {
  const Lock lock(&lock_);
  bool others = false;
  ForEachWithFirst(object_sessions_, object_id, [&](const std::string& user_id, const Session& s) {
    if (user_id != user_id_ && (IsLiveActive(s) || IsLiveActive2(s))) others = true;
  });
  if (others) return true;

  // The own user in two windows on one thread counts as somebody else too.
  int own = 0;
  ForEachWithFirst(sessions_, user_id_, [&](const std::string&, const Session& s) {
    if (s.thread_id() == object_id && IsLive(s)) ++own;
  });
  return own >= 2;
}

void Presence::GetMessagingUsers(const std::string& thread_id,
                                 std::map<std::string, std::int64_t>* users) const {
  const Lock lock(&lock_);
  for (const auto& [key, session] : sessions_) {
    const std::string& messaging = session->messaging();
    if (messaging.empty() || !IsLiveActive(*session)) continue;
    if (messaging.find(thread_id) == std::string::npos) continue;
    // The substring test lets through ids that merely contain the thread's.
    const auto threads = ParseMessaging(messaging);
    if (const auto found = threads.find(thread_id); found != threads.end()) {
      (*users)[session->user_id()] = found->second;
    }
  }
}

bool Presence::IsOnline(const std::string& user_id) const {
  if (user_id == user_id_) return true;
  const Lock lock(&lock_);
  bool active = false;
  ForEachWithFirst(sessions_, user_id, [&](const std::string&, const Session& s) {
    if (IsLiveActive(s)) active = true;
  });
  if (active) return true;
  const auto presence = user_presences_.find(user_id);
  return presence != user_presences_.end() && IsReachable(*presence->second);
}

void Presence::GetPresenceInfo(const std::string& user_id, PresenceSummary* summary) const {
  const Lock lock(&lock_);
  ForEachWithFirst(sessions_, user_id, [&](const std::string&, const Session& s) {
    if (!IsLiveActive(s) || !IsLiveActive2(s)) return;
    summary->online = true;
    if (DeviceRank(s.device()) > DeviceRank(summary->device)) summary->device = s.device();
    const bool on_document = s.mode() == Session::THREAD_MODE || s.mode() == Session::DOCUMENT_MODE;
    if (on_document && s.has_document_id()) {
      (s.editing() ? summary->editing_doc_ids : summary->active_doc_ids).push_back(s.document_id());
    }
  });

  const auto found = user_presences_.find(user_id);
  if (found == user_presences_.end()) return;
  const UserPresence& presence = *found->second;
  if (IsReachable(presence)) {
    summary->online = true;
    return;
  }
  if (!summary->online && (presence.has_last_active() || presence.has_last_reachable())) {
    summary->last_online =
        std::max(presence.last_active(), presence.last_reachable()) / MSEC_PER_SECOND_;
  }
}

void Presence::GetActiveUsers(const std::string& object_id, std::set<std::string>* users) const {
  const Lock lock(&lock_);
  ForEachWithFirst(object_sessions_, object_id, [&](const std::string& user_id, const Session& s) {
    if (IsLive(s)) users->insert(user_id);
  });
}

}  // namespace syncer
