// The annotation routines: the count of messages per annotation that a document keeps, and what an
// annotation's remaining messages take over when one of them is deleted.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/core/base/id.h"
#include "syncer/core/model/index.h"

namespace syncer {

bool Handlers::UpdateAnnotationMessageCount(const Thread& thread, const Message& message, int count,
                                            int delta, Document* document) {
  if (thread.document_id().empty()) return false;
  std::optional<Document> stored = Load<Document>(thread.document_id(), /*follow_temp_ids=*/true);
  if (!stored) return false;
  *document = *std::move(stored);

  const std::string& annotation_id = message.annotation().id();
  auto* metadatas = document->mutable_annotation_metadatas()->mutable_metadatas();
  const auto entry = std::find_if(metadatas->begin(), metadatas->end(), [&](const auto& entry) {
    return entry.annotation_id() == annotation_id;
  });
  if (entry != metadatas->end()) {
    entry->set_message_count(count + delta);
  } else if (delta == +1) {
    proto::threads::AnnotationMetadata* added = metadatas->Add();
    added->set_annotation_id(annotation_id);
    added->set_message_count(1);
  } else {
    return false;
  }
  MarkDirty(document, {Document::kAnnotationMetadatasFieldNumber});
  return true;
}

bool Handlers::RemoveMessageFromAnnotation(const Message& message, Changes* changes) {
  const std::string& annotation_id = message.annotation().id();
  const std::string index_id = "Message/annotation/" + annotation_id;

  if (ID::IsMessageId(annotation_id)) {
    // A reply: the message it answered has none left once the last reply is gone.
    if (db_->index()->HasEntries(index_id)) return true;
    std::optional<Message> answered = Load<Message>(annotation_id, /*follow_temp_ids=*/true);
    if (!answered) return false;
    answered->clear_has_replies();
    return storage().Write(*answered, changes);
  }

  const std::optional<Thread> thread = Load<Thread>(message.thread_id(), /*follow_temp_ids=*/true);
  if (!thread) return false;
  if (annotation_id.empty()) return true;
  std::vector<std::string> remaining = ReadIndex(index_id);
  const auto listed = std::find(remaining.begin(), remaining.end(), message.id());
  // A message that was changed and is still listed keeps its place, its mark and its count.
  if (listed != remaining.end() && !message.deleted()) return true;
  if (listed != remaining.end()) remaining.erase(listed);

  std::vector<const google::protobuf::Message*> objects;
  std::optional<Message> newest;
  if (!remaining.empty()) {
    newest = Load<Message>(remaining.back(), /*follow_temp_ids=*/true);
    if (!newest) return false;
    if (message.annotation().is_last_for_annotation()) {
      *newest->mutable_annotation() = message.annotation();
    }
    newest->mutable_annotation()->set_is_last_for_annotation(true);
    MarkDirty(&*newest, {Message::kAnnotationFieldNumber});
    objects.push_back(&*newest);
  }
  // With no message left the count comes down to 0.
  Document document;
  if (UpdateAnnotationMessageCount(*thread, message, static_cast<int>(remaining.size()), 0,
                                   &document)) {
    objects.push_back(&document);
  }
  return storage().Write(objects, changes);
}

}  // namespace syncer
