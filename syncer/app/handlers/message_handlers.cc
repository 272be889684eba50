// Sending a message: a chat message, a comment on an annotation of the document, or a reply to an
// earlier message.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"

namespace syncer {
namespace {

// Dated ahead, so that a new message sorts last until the service's copy replaces it.
constexpr std::int64_t UNSENT_MESSAGE_LEAD_USEC_ = 30LL * 24 * 60 * 60 * 1000 * 1000;

// The thread shows the new message as its snippet, and as read by nobody but the sender.
void ShowInThread(const Message& message, Thread* thread) {
  thread->set_sending_messages(true);
  thread->add_dirty(Thread::kSendingMessagesFieldNumber);

  Thread::InboxRecord* record = thread->mutable_inbox_record();
  *record->mutable_snippet_message() = message;
  record->clear_deprecated_read_state();
  record->clear_read_by_all();
  record->clear_read_user_ids();
  thread->clear_unread_count();
  // A thread outside the inbox stays outside.
  if (thread->inbox_position() != 0) {
    thread->set_inbox_position(message.created_usec());
    thread->add_dirty(Thread::kInboxRecordFieldNumber);
  }
}

}  // namespace

bool Handlers::SendMessage(const proto::handlers::SendMessage_Request& request,
                           proto::handlers::SendMessage_Response* response, Changes* changes) {
  Message message = request.message();
  if (message.thread_id().empty()) return false;
  std::optional<Thread> thread = Load<Thread>(message.thread_id(), /*follow_temp_ids=*/true);
  // The editor may still name a thread by the temporary id that the service has just replaced;
  // a message filed under that id would be in no list of the thread.
  if (thread) message.set_thread_id(thread->id());

  message.set_id(ID::NewTempId(proto::id::MESSAGE));
  message.set_type(proto::threads::MessageEnum::MESSAGE);
  MarkDirty(&message, {Message::kIdFieldNumber});
  message.set_root_id(message.thread_id());
  message.set_created_usec(timestamp() + UNSENT_MESSAGE_LEAD_USEC_);
  message.set_author_id(user_id_);
  response->set_message_id(message.id());
  if (message.files_size() == 1 && message.files(0).has_thumbnail()) {
    message.mutable_files(0)->set_display_inline(true);
  }

  const std::string& annotation_id = request.annotation_id();
  std::optional<Message> previous;
  int annotation_count = 0;
  if (!annotation_id.empty()) previous = JoinAnnotation(request, &message, &annotation_count);

  if (thread) ShowInThread(message, &*thread);

  std::optional<Document> document;
  if (!annotation_id.empty()) {
    Document changed;
    if (thread && UpdateAnnotationMessageCount(*thread, message, annotation_count, +1, &changed)) {
      document = std::move(changed);
    }
  } else {
    RecordSentMessagePresence(message.thread_id());
  }

  metrics_->RecordMetric("client_send_message",
                         {{"thread_id", message.thread_id()}, {"annotation_id", annotation_id}});

  std::vector<const google::protobuf::Message*> objects = {&message};
  if (previous) objects.push_back(&*previous);
  if (thread) objects.push_back(&*thread);
  if (document) objects.push_back(&*document);
  return storage().Write(objects, changes);
}

std::optional<Message> Handlers::JoinAnnotation(const proto::handlers::SendMessage_Request& request,
                                                Message* message, int* count) const {
  const std::string& annotation_id = request.annotation_id();
  const bool reply = ID::IsMessageId(annotation_id);
  Message::Annotation* annotation = message->mutable_annotation();

  const std::vector<std::string> ids = ReadIndex("Message/annotation/" + annotation_id);
  *count = static_cast<int>(ids.size());
  std::optional<Message> previous;
  if (!ids.empty()) previous = Load<Message>(ids.back(), /*follow_temp_ids=*/false);

  std::optional<Message> changed;
  if (previous) {
    *annotation = previous->annotation();
    annotation->clear_is_last_for_annotation();
    if (!reply) {
      // The newest comment stands for the annotation in the thread's list.
      if (previous->annotation().is_last_for_annotation()) {
        previous->mutable_annotation()->set_is_last_for_annotation(false);
        MarkDirty(&*previous, {Message::kAnnotationFieldNumber});
        changed = std::move(previous);
      }
      annotation->set_is_last_for_annotation(true);
    }
  } else {
    annotation->set_id(annotation_id);
    if (!reply) {
      annotation->set_is_last_for_annotation(true);
      annotation->set_creator_user_id(user_id_);
    } else if (ids.empty()) {
      // Set without a dirty mark: the service keeps this flag itself.
      changed = Load<Message>(annotation_id, /*follow_temp_ids=*/false);
      if (changed) changed->set_has_replies(true);
    }
  }
  if (request.is_feedback_sticker_response()) annotation->set_is_feedback_sticker_response(true);
  return changed;
}

void Handlers::RecordSentMessagePresence(const std::string& thread_id) {
  const std::int64_t last_message_usec = NewestMessageUsec(thread_id);
  const std::int64_t now = timestamp();
  Lock lock(&lock_);
  presence_map_[thread_id] = {.last_message_usec = last_message_usec, .recorded_usec = now};
}

}  // namespace syncer
