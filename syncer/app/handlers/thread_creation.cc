// START_THREAD: a new conversation with its people, folder entries and first message, or the chat
// that the user already has with the one person named.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/handlers/metric_arguments.h"
#include "syncer/app/handlers/object_builders.h"
#include "syncer/app/services/metrics.h"
#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/database/support.h"
#include "syncer/core/search/autocomplete.h"

namespace syncer {
namespace {

using proto::threads::ThreadEnum;

// The inbox names a chat without a title after this many of its other people, and counts the rest.
constexpr std::size_t NAMED_PEOPLE_ = 3;

// A chat with one person, of no folder and no title, is the one the user may already have.
bool MayReuseChat(const proto::handlers::StartThread_Request& request) {
  return request.user_ids_size() == 1 && request.contacts_size() == 0 && !request.has_title() &&
         request.folder_ids_size() == 0 &&
         (!request.has_thread_class() || request.thread_class() == ThreadEnum::TWO_PERSON_CHAT ||
          request.thread_class() == ThreadEnum::GROUP_CHAT);
}

// The class of a thread that the editor did not name: a chat of two, or of a group.
std::optional<ThreadEnum::Class> DerivedClass(int people, int folders) {
  if (people == 1 && folders == 0) return ThreadEnum::TWO_PERSON_CHAT;
  if (people > 0 || folders > 0) return ThreadEnum::GROUP_CHAT;
  return std::nullopt;
}

// "Ann, Bo, Cy + 2".
std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < NAMED_PEOPLE_; ++i) {
    if (!text.empty()) text += ", ";
    text += names[i];
  }
  if (names.size() > NAMED_PEOPLE_)
    text += " + " + database::DecimalText(names.size() - NAMED_PEOPLE_);
  return text;
}

}  // namespace

bool Handlers::StartThread(const proto::handlers::StartThread_Request& request,
                           proto::handlers::StartThread_Response* response, Changes* changes) {
  if (MayReuseChat(request)) {
    const std::optional<std::string> contact_id =
        db_->autocomplete()->GetContactIdForUserId(request.user_ids(0));
    std::optional<Contact> contact;
    if (contact_id) contact = Load<Contact>(*contact_id, /*follow_temp_ids=*/true);
    if (contact && !contact->thread_id().empty()) {
      response->set_thread_id(contact->thread_id());
      if (!request.has_message()) return true;
      proto::handlers::SendMessage_Request send;
      *send.mutable_message() = request.message();
      send.mutable_message()->set_thread_id(contact->thread_id());
      proto::handlers::SendMessage_Response sent;
      return SendMessage(send, &sent, changes);
    }
  }

  const std::int64_t now = timestamp();
  Thread thread;
  thread.set_id(ID::NewTempId(proto::id::THREAD));
  MarkDirty(&thread, {Thread::kIdFieldNumber});
  thread.set_author_id(user_id_);
  // A channel is not in the inbox until someone writes in it.
  if (request.thread_class() != ThreadEnum::CHANNEL) thread.set_inbox_position(now);
  thread.add_permits(proto::access::ALL);
  thread.add_reachable_permits(proto::access::ALL);
  if (!request.title().empty()) thread.set_title(request.title());
  if (request.has_thread_class()) {
    thread.set_thread_class(request.thread_class());
  } else if (const auto derived = DerivedClass(request.user_ids_size() + request.contacts_size(),
                                               request.folder_ids_size())) {
    thread.set_thread_class(*derived);
  }
  response->set_thread_id(thread.id());

  ThreadMember membership = CreatorThreadMember(thread.id(), user_id_, now);

  std::vector<std::shared_ptr<FolderObject>> entries;
  for (const std::string& folder_id : request.folder_ids()) {
    const std::optional<Folder> folder = Load<Folder>(folder_id, /*follow_temp_ids=*/true);
    if (!folder) continue;
    std::shared_ptr<FolderObject> entry =
        CreateFolderObject(folder->id(), thread.id(), proto::access::ThreadAccess::OWN);
    if (!entry) return false;
    entries.push_back(std::move(entry));
  }

  Thread::InboxRecord* record = thread.mutable_inbox_record();
  std::optional<Message> message;
  if (request.has_message()) {
    message = request.message();
    message->set_id(ID::NewTempId(proto::id::MESSAGE));
    MarkDirty(&*message, {Message::kIdFieldNumber});
    message->set_thread_id(thread.id());
    message->set_root_id(thread.id());
    message->set_created_usec(now);
    message->set_author_id(user_id_);
    *record->mutable_snippet_message() = *message;
  }

  // A group chat shows its author's face too; a chat of two only the other person's.
  const bool group = request.user_ids_size() > 1;
  if (group) record->add_snippet_picture_user_ids(user_id_);
  std::vector<std::shared_ptr<ThreadMember>> members;
  std::vector<std::string> names;
  for (const std::string& user_id : request.user_ids()) {
    if (user_id == user_id_) continue;
    members.push_back(CreateThreadMember(thread.id(), user_id, proto::access::ThreadAccess::OWN));
    record->add_snippet_picture_user_ids(user_id);
    const std::optional<User> user = Load<User>(user_id, /*follow_temp_ids=*/true);
    if (user) names.push_back(group ? user->first_name() : user->name());
  }
  record->set_title_from_other_user_names(JoinNames(names));
  if (thread.has_title()) {
    record->set_effective_title(thread.title());
  } else if (names.empty()) {
    record->set_effective_title("Untitled");
  } else {
    record->set_effective_title(record->title_from_other_user_names());
  }

  std::vector<std::shared_ptr<InvitedThreadMember>> invited;
  for (const proto::users::AddressBookContact& contact : request.contacts()) {
    invited.push_back(
        CreateInvitedThreadMember(thread.id(), contact, proto::access::ThreadAccess::OWN));
  }

  metrics_->RecordMetric("start_thread", {NumRecipientsArgument(members.size()),
                                          {"num_invitees", database::DecimalText(invited.size())}});

  std::vector<const google::protobuf::Message*> objects = {&thread, &membership};
  for (const auto& entry : entries) objects.push_back(entry.get());
  if (message) objects.push_back(&*message);
  for (const auto& member : members) objects.push_back(member.get());
  for (const auto& member : invited) objects.push_back(member.get());
  return storage().Write(objects, changes);
}

}  // namespace syncer
