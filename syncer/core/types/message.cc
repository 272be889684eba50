// The lists that a message is in: its thread's, the thread's messages with references, its
// annotation's, and the thread's reply chains.

#include "syncer/core/types/message.h"

#include <utility>
#include <vector>

#include "syncer/core/base/id.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"
#include "syncer/core/storage/storage.h"

namespace syncer::types {

namespace {

using Annotation = syncer::Message::Annotation;

std::string ThreadIndexId(const syncer::Message& message) {
  return "Message/" + message.thread_id();
}
std::string ReplyChainIndexId(const syncer::Message& message) {
  return "Message/reply-chain/" + message.thread_id();
}

// Oldest first, as the thread shows them.
void UpdateByTime(db::WriteBatch* batch, Changes* changes, const std::string& index_id,
                  const syncer::Message& message, bool present) {
  UpdateIndexEntry(batch, changes, index_id, message.id(),
                   static_cast<std::uint64_t>(message.created_usec()), !present,
                   /*descending=*/false);
}

// Whether the message stands in its thread's own list: a comment on a section does only when it
// is the annotation's last, and replies to a message and sticker responses never do.
bool InThreadList(const syncer::Message& message) {
  if (!message.has_annotation()) return true;
  const Annotation& annotation = message.annotation();
  return !ID::IsMessageId(annotation.id()) && !annotation.is_feedback_sticker_response() &&
         annotation.is_last_for_annotation();
}

// The chain of replies to a message is listed under the time of its latest reply, which the
// message does not carry, so its entry is found by the message's id.
void DeleteOwnReplyChain(db::WriteBatch* batch, Storage* storage, const syncer::Message& message,
                         Changes* changes) {
  const std::string index_id = ReplyChainIndexId(message);
  std::vector<std::pair<std::string, std::string>> entries;
  Index(storage->db()).ReadWithSortValues(index_id, &entries);
  for (const auto& [id, sort_value] : entries) {
    if (id == message.id()) UpdateIndexEntry(batch, changes, index_id, id, sort_value, true);
  }
}

}  // namespace

void Message::UpdateIndexes(db::WriteBatch* batch, Storage* storage, Index*, const std::string&,
                            const Type::Message& msg, bool remove, Changes* changes) const {
  const syncer::Message& message = Cast(msg);
  const bool gone = remove || message.deleted();
  const Annotation& annotation = message.annotation();

  UpdateByTime(batch, changes, ThreadIndexId(message), message, !gone && InThreadList(message));
  // Only this hook writes the list of messages with references, and the remove pass of a stored
  // copy has already deleted that copy's entry. The write pass of a message without references
  // would delete what is not there, and leave a tombstone that every later read of the end of the
  // thread's list steps over: sending into a long chat would slow down with each message.
  const std::string references_id = "Message/reference/" + message.thread_id();
  if (remove || (!gone && message.has_references())) {
    UpdateByTime(batch, changes, references_id, message, !gone && message.has_references());
  } else {
    changes->AddIndexEntry(references_id, message.id(), /*in_place=*/false);
  }
  if (message.has_annotation()) {
    UpdateByTime(batch, changes, "Message/annotation/" + annotation.id(), message, !gone);
  }

  if (message.type() != proto::threads::MessageEnum::MESSAGE) return;
  if (ID::IsMessageId(annotation.id())) {
    // The last reply lists the chain under its own time, newest chain first.
    if (annotation.is_last_for_annotation()) {
      UpdateIndexEntry(batch, changes, ReplyChainIndexId(message), annotation.id(),
                       static_cast<std::uint64_t>(message.created_usec()), gone,
                       /*descending=*/true);
    }
  } else if (message.has_replies() && message.deleted() && !remove) {
    // Only a deleted message's own write takes out its chain; the pass that releases a replaced
    // copy leaves the chain to the copy that follows.
    DeleteOwnReplyChain(batch, storage, message, changes);
  }
}

void Message::AddIndexChanges(const Type::Message& msg, Changes* changes) const {
  const syncer::Message& message = Cast(msg);
  changes->AddIndexEntry(ThreadIndexId(message), message.id(), /*in_place=*/true);
  if (!message.has_annotation()) return;
  const Annotation& annotation = message.annotation();
  changes->AddIndexEntry("Message/annotation/" + annotation.id(), message.id(), /*in_place=*/true);
  if (ID::IsMessageId(annotation.id()) && annotation.is_last_for_annotation()) {
    changes->AddIndexEntry(ReplyChainIndexId(message), annotation.id(), /*in_place=*/true);
  }
}

}  // namespace syncer::types
