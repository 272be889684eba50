// What happens to a chat message after it was sent: likes, edits and deletion, and who is looking
// at a thread's chat.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "proto/feedback.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/metric_arguments.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/state/presence.h"

namespace syncer {
namespace {

using proto::threads::MessageEnum;

bool IsLikeable(const Message& message) {
  return message.type() == MessageEnum::MESSAGE || message.type() == MessageEnum::EDIT_DOCUMENT;
}

// The type's name in lower case, as the metrics name it.
std::string TypeName(MessageEnum::Type type) {
  std::string name = MessageEnum::Type_Name(type);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

}  // namespace

bool Handlers::ToggleMessageLike(const proto::handlers::ToggleMessageLike_Request& request,
                                 proto::handlers::ToggleMessageLike_Response*, Changes* changes) {
  std::optional<Message> message = Load<Message>(request.message_id(), /*follow_temp_ids=*/true);
  if (!message || !IsLikeable(*message)) return false;

  const std::string& emoji = request.emoji_name();
  auto* likes = message->mutable_like_bundle()->mutable_likes();
  const auto like = std::find_if(likes->begin(), likes->end(), [&](const auto& like) {
    return like.user_id() == user_id_ && like.emoji_name() == emoji;
  });
  bool liked = true;
  if (like != likes->end()) {
    liked = request.has_liked() ? request.liked() : !like->liked();
    like->set_liked(liked);
    // Without a name the like keeps the default one.
    if (request.has_emoji_name()) {
      like->set_emoji_name(request.emoji_name());
    } else {
      like->clear_emoji_name();
    }
    like->set_updated_usec(timestamp());
  } else if (request.has_liked() && !request.liked()) {
    // Nothing to take back.
    return true;
  } else {
    proto::feedback::LikeState* added = likes->Add();
    added->set_user_id(user_id_);
    added->set_updated_usec(timestamp());
    added->set_emoji_name(emoji);
  }
  MarkDirty(&*message, {Message::kLikeBundleFieldNumber});

  if (liked) {
    metrics_->RecordMetric("client_like_message", {{"thread_id", message->thread_id()},
                                                   {"message_id", request.message_id()},
                                                   {"author_id", message->author_id()},
                                                   MessageTypeArgument(TypeName(message->type()))});
  }
  return storage().Write(*message, changes);
}

bool Handlers::DeleteMessage(const proto::handlers::DeleteMessage_Request& request,
                             proto::handlers::DeleteMessage_Response*, Changes* changes) {
  std::optional<Message> message = Load<Message>(request.message_id(), /*follow_temp_ids=*/false);
  if (!message) return false;

  message->set_deleted(true);
  MarkDirty(&*message, {Message::kDeletedFieldNumber});
  return storage().Write(*message, changes) && RemoveMessageFromAnnotation(*message, changes);
}

bool Handlers::UpdateMessage(const proto::handlers::UpdateMessage_Request& request,
                             proto::handlers::UpdateMessage_Response*, Changes* changes) {
  std::optional<Message> message = Load<Message>(request.message_id(), /*follow_temp_ids=*/false);
  if (!message) return false;

  // An edited message keeps its place in its annotation, so that is all there is to write.
  message->set_text(request.message().text());
  *message->mutable_mentions() = request.message().mentions();
  // The service takes the new text and mentions as one edit.
  MarkDirty(&*message, {Message::kEditMessageBundleFieldNumber});
  return storage().Write(*message, changes);
}

bool Handlers::GetMessagingUsers(const proto::handlers::GetMessagingUsers_Request& request,
                                 proto::handlers::GetMessagingUsers_Response* response, Changes*) {
  std::map<std::string, std::int64_t> users;
  db_->presence()->GetMessagingUsers(request.thread_id(), &users);
  for (const auto& [user_id, usec] : users) {
    auto* user = response->add_messaging_users();
    user->set_user_id(user_id);
    user->set_latest_message_usec(usec);
  }
  return true;
}

}  // namespace syncer
