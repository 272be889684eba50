// What the user has read: a thread up to a message, every unread thread at once, and the
// notifications ("signals") seen or read. Nothing here calls the service; the save loop sends the
// marked fields.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/model/index.h"

namespace syncer {
namespace {

// The messages of a thread that marking it read looks at, newest first.
constexpr std::size_t NEWEST_MESSAGES_ = 10;

// A message that was sent from here is known by the sequence that the service gave the send.
std::int64_t MessageSequence(const Message& message) {
  return message.has_sent_sequence() ? message.sent_sequence() : message.sequence();
}

// A member without the rights to the thread's activity sees no more than its inbox snippet.
bool SeesOnlySnippet(const Thread& thread) {
  const auto& permits = thread.reachable_permits();
  const auto grants = [&](proto::access::PermitType permit) {
    return std::find(permits.begin(), permits.end(), permit) != permits.end();
  };
  return !thread.member_id().empty() && !grants(proto::access::ALL) &&
         !grants(proto::access::READ_ACTIVITY_LOG);
}

// Whether MARK_ALL_THREADS_READ takes the thread: it has unread messages and, with `inbox_only`,
// shows in the inbox.
bool IsUnread(const Thread& thread, bool inbox_only) {
  if (thread.unread_count() < 1 || !thread.inbox_record().has_snippet_message() ||
      thread.inbox_record().snippet_message().sequence() <= thread.seen_message_sequence()) {
    return false;
  }
  if (!inbox_only) return true;
  return thread.has_inbox_position() && !thread.deleted() && !thread.is_guest() &&
         thread.notification_level() != proto::users::NotificationLevel::HIDDEN &&
         (!thread.has_notification_settings() || thread.notification_settings().show_in_inbox());
}

}  // namespace

bool Handlers::ThreadMarkAsRead(const proto::handlers::ThreadMarkAsRead_Request& request,
                                proto::handlers::ThreadMarkAsRead_Response*, Changes* changes) {
  std::optional<Thread> thread = Load<Thread>(request.thread_id(), /*follow_temp_ids=*/true);
  if (!thread || thread->is_guest()) return false;

  std::int64_t sequence = request.seen_message_sequence();
  std::vector<Message> messages;
  if (sequence == 0 && SeesOnlySnippet(*thread)) {
    sequence = MessageSequence(thread->inbox_record().snippet_message());
  } else if (sequence == 0) {
    std::vector<std::string> ids;
    db_->index()->ReadLast("Message/" + thread->id(), NEWEST_MESSAGES_, &ids);
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
      std::optional<Message> message = Load<Message>(*id, /*follow_temp_ids=*/true);
      if (!message) return false;
      messages.push_back(*std::move(message));
    }
    // The newest reply of the newest reply chain, which the thread's own list may not reach.
    const std::vector<std::string> chains = ReadIndex("Message/reply-chain/" + thread->id());
    if (!chains.empty()) {
      std::vector<std::string> replies;
      db_->index()->ReadLast("Message/annotation/" + chains.front(), 1, &replies);
      if (!replies.empty()) {
        std::optional<Message> reply = Load<Message>(replies.back(), /*follow_temp_ids=*/true);
        if (reply) messages.push_back(*std::move(reply));
      }
    }
  }

  std::vector<const google::protobuf::Message*> objects;
  for (Message& message : messages) {
    sequence = std::max({sequence, message.sequence(), message.sent_sequence()});
    if (MessageSequence(message) > thread->seen_message_sequence()) {
      // Local only: the read time never leaves this device, so it is not marked.
      message.set_read_usec(timestamp());
      objects.push_back(&message);
    }
  }
  if (sequence > thread->seen_message_sequence()) {
    thread->mutable_inbox_record()->clear_deprecated_read_state();
    thread->clear_unread_count();
    thread->set_seen_message_sequence(sequence);
    MarkDirty(&*thread, {Thread::kSeenMessageSequenceFieldNumber, Thread::kUnreadCountFieldNumber,
                         Thread::kInboxRecordFieldNumber});
    objects.push_back(&*thread);
  }
  if (objects.empty()) return true;
  return storage().Write(objects, changes);
}

bool Handlers::MarkAllThreadsRead(const proto::handlers::MarkAllThreadsRead_Request& request,
                                  proto::handlers::MarkAllThreadsRead_Response*, Changes* changes) {
  std::vector<Thread> threads;
  storage().ReadType(proto::id::THREAD, [&](const leveldb::Slice&,
                                            const google::protobuf::Message& object) {
    if (object.GetDescriptor() != Thread::descriptor()) return;
    const auto& stored = static_cast<const Thread&>(object);
    if (!IsUnread(stored, request.inbox_only())) return;
    Thread& thread = threads.emplace_back(stored);
    thread.mutable_inbox_record()->clear_deprecated_read_state();
    thread.clear_unread_count();
    thread.set_seen_message_sequence(thread.inbox_record().snippet_message().sequence());
    thread.set_from_mark_all_as_read(true);
    MarkDirty(&thread, {Thread::kSeenMessageSequenceFieldNumber, Thread::kUnreadCountFieldNumber,
                        Thread::kFromMarkAllAsReadFieldNumber});
  });
  metrics_->RecordMetric("mark_all_threads_read");
  if (threads.empty()) return true;

  std::vector<const google::protobuf::Message*> objects;
  for (const Thread& thread : threads) objects.push_back(&thread);
  return storage().Write(objects, changes);
}

bool Handlers::MarkSignalsAsSeen(const proto::handlers::MarkSignalsAsSeen_Request& request,
                                 proto::handlers::MarkSignalsAsSeen_Response*, Changes* changes) {
  std::vector<Signal> signals;
  for (const std::string& id : request.signal_ids()) {
    std::optional<Signal> signal = Load<Signal>(id, /*follow_temp_ids=*/true);
    if (!signal) continue;
    signal->set_unseen_usec(0);
    signal->set_unread_usec(0);
    signal->set_read(true);
    MarkDirty(&*signal, {Signal::kUnseenUsecFieldNumber, Signal::kUnreadUsecFieldNumber,
                         Signal::kReadFieldNumber});
    signals.push_back(*std::move(signal));
  }
  std::vector<const google::protobuf::Message*> objects;
  for (const Signal& signal : signals) objects.push_back(&signal);
  return storage().Write(objects, changes);
}

bool Handlers::SetSignalsRead(const proto::handlers::SetSignalsRead_Request& request,
                              proto::handlers::SetSignalsRead_Response*, Changes* changes) {
  const bool read = request.read();
  std::vector<Signal> signals;
  for (const std::string& id : request.signal_ids()) {
    std::optional<Signal> signal = Load<Signal>(id, /*follow_temp_ids=*/true);
    if (!signal) continue;
    signal->set_read(read);
    MarkDirty(&*signal, {Signal::kReadFieldNumber});
    // An unread signal remembers when it became so.
    signal->set_unread_usec(read ? 0 : timestamp());
    MarkDirty(&*signal, {Signal::kUnreadUsecFieldNumber});
    signals.push_back(*std::move(signal));
  }
  std::vector<const google::protobuf::Message*> objects;
  for (const Signal& signal : signals) objects.push_back(&signal);
  return storage().Write(objects, changes);
}

}  // namespace syncer
