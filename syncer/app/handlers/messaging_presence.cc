// Which chats are in use: those into which this client sent a message lately, and the one that the
// editor shows while it is active, each with the time of its newest saved message. Nothing is
// stored; the handlers object remembers the sends and the shown thread for as long as it lives.

#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "syncer/app/handlers/handlers.h"
#include "syncer/core/base/clock.h"

namespace syncer {
namespace {

// How long a send, or the editor's showing a chat, keeps the chat in use.
constexpr std::int64_t PRESENCE_USEC_ = 20'000'000;

// "id-usec" for each thread, in id order, joined by commas.
std::string JoinPresence(const std::map<std::string, std::int64_t>& threads) {
  std::string text;
  for (const auto& [thread_id, usec] : threads) {
    if (!text.empty()) text += ',';
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, usec).ptr;
    text.append(thread_id).append("-").append(digits, end);
  }
  return text;
}

}  // namespace

bool Handlers::GetMessagingPresence(const proto::handlers::GetMessagingPresence_Request& request,
                                    proto::handlers::GetMessagingPresence_Response* response,
                                    Changes*) {
  const bool active = request.active();
  const bool query_only = request.keep_current_thread();
  const std::string& thread_id = request.thread_id();

  const Lock lock(&lock_);
  const std::int64_t now = timestamp();

  // A send counts until 20 s have passed, inclusive; the map forgets older ones here.
  std::map<std::string, std::int64_t> in_use;
  std::erase_if(presence_map_, [&](const auto& entry) {
    const auto& [id, sent] = entry;
    if (sent.recorded_usec + PRESENCE_USEC_ < now) return true;
    in_use[id] = sent.last_message_usec;
    return false;
  });

  // The shown thread counts while active, and, for a query alone, within 20 s (exclusive) of the
  // call that last saw it active. A time of 0 means that it was not.
  const bool shown = active || (query_only && thread_id == presence_thread_id_ &&
                                presence_usec_ != 0 && now < presence_usec_ + PRESENCE_USEC_);
  if (shown) in_use[thread_id] = NewestMessageUsec(thread_id);

  if (!query_only) {
    presence_thread_id_ = thread_id;
    presence_usec_ = active ? now : 0;
  }
  response->set_messaging(JoinPresence(in_use));
  return true;
}

}  // namespace syncer
