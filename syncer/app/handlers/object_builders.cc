// The object builders: one shape, a new object of a kind under a parent, and the fields of each.

#include "syncer/app/handlers/object_builders.h"

#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"

namespace syncer {
namespace {

// A new object of `kind` whose root is its parent; the caller sets the parent field itself.
template <typename T>
std::shared_ptr<T> NewChild(proto::id::Type kind, const std::string& parent_id) {
  auto object = std::make_shared<T>();
  object->set_id(ID::NewTempId(kind));
  // The id is the one field marked dirty. The builders below fill in the others without marks of
  // their own.
  object->add_dirty(T::kIdFieldNumber);
  object->set_root_id(parent_id);
  return object;
}

// The contact's phone number wins over its e-mail address as the way to reach the invitee.
template <typename T>
void SetContactFields(const proto::users::AddressBookContact& contact, T* invited) {
  // Only the first address and the first number are used. With both present, both fields are
  // filled and the later block overwrites contact_info with the number; with neither, contact_info
  // stays unset.
  if (contact.emails_size() > 0) {
    invited->set_email(contact.emails(0));
    invited->set_contact_info(contact.emails(0));
  }
  if (contact.phone_numbers_size() > 0) {
    invited->set_phone(contact.phone_numbers(0));
    invited->set_contact_info(contact.phone_numbers(0));
  }
  if (contact.has_name()) invited->set_name(contact.name());
  // Set only when true; otherwise the field is left unset rather than written as false.
  if (contact.suppress_invite_notification()) invited->set_suppress_notification(true);
}

}  // namespace

// The entry's type is read from the kind of the object's id, so the caller does not pass it. An id
// that is not a thread's, a folder's or a contact's gives null, which the caller must check for
// before using the entry, as JoinFolder does.
std::shared_ptr<FolderObject> CreateFolderObject(
    const std::string& folder_id, const std::string& object_id,
    const proto::access::ThreadAccess::Level& access_level) {
  proto::folders::FolderObjectEnum::Type object_type;
  switch (ID::Type(object_id)) {
    case proto::id::THREAD:
      object_type = proto::folders::FolderObjectEnum::THREAD;
      break;
    case proto::id::FOLDER:
      object_type = proto::folders::FolderObjectEnum::FOLDER;
      break;
    case proto::id::CONTACT:
      object_type = proto::folders::FolderObjectEnum::CONTACT;
      break;
    default:
      // Returns before NewChild, so no temporary id is made for an entry that cannot exist.
      return nullptr;
  }
  auto entry = NewChild<FolderObject>(proto::id::FOLDER_OBJECT, folder_id);
  entry->set_folder_id(folder_id);
  entry->set_object_id(object_id);
  // The level is dropped for folders and contacts: JoinFolder passes OWN with a folder's id, and
  // its entry carries no level.
  if (object_type == proto::folders::FolderObjectEnum::THREAD) {
    entry->set_thread_access_level(access_level);
  }
  entry->set_object_type(object_type);
  return entry;
}

// The invitation carries no access level, unlike one to a thread.
std::shared_ptr<InvitedFolderMember> CreateInvitedFolderMember(
    const std::string& folder_id, const proto::users::AddressBookContact& contact) {
  auto invited = NewChild<InvitedFolderMember>(proto::id::INVITED_FOLDER_MEMBER, folder_id);
  invited->set_folder_id(folder_id);
  SetContactFields(contact, invited.get());
  return invited;
}

// The invitee is described by the contact alone; no user id is set here.
std::shared_ptr<InvitedThreadMember> CreateInvitedThreadMember(
    const std::string& thread_id, const proto::users::AddressBookContact& contact,
    const proto::access::ThreadAccess::Level& access_level) {
  auto invited = NewChild<InvitedThreadMember>(proto::id::INVITED_THREAD_MEMBER, thread_id);
  invited->set_thread_id(thread_id);
  SetContactFields(contact, invited.get());
  invited->set_thread_access_level(access_level);
  return invited;
}

// Names the company but no invitee. The two overloads below start from this object and add either
// the contact's fields or a user id.
std::shared_ptr<InvitedCompanyMember> CreateInvitedCompanyMember(const std::string& company_id) {
  auto invited = NewChild<InvitedCompanyMember>(proto::id::INVITED_COMPANY_MEMBER, company_id);
  invited->set_company_id(company_id);
  return invited;
}

std::shared_ptr<InvitedCompanyMember> CreateInvitedCompanyMember(
    const std::string& company_id, const proto::users::AddressBookContact& contact) {
  auto invited = CreateInvitedCompanyMember(company_id);
  SetContactFields(contact, invited.get());
  return invited;
}

// For an invitee known by user id: no address, number or name is filled in.
std::shared_ptr<InvitedCompanyMember> CreateInvitedCompanyMember(const std::string& company_id,
                                                                 const std::string& user_id) {
  auto invited = CreateInvitedCompanyMember(company_id);
  invited->set_user_id(user_id);
  return invited;
}

// Somebody added by another path than CreatorThreadMember: the level is RECIPIENT, the access
// level comes from the caller, and added_by is left unset. The time is read here, so two members
// built in a row may differ in it.
std::shared_ptr<ThreadMember> CreateThreadMember(
    const std::string& thread_id, const std::string& user_id,
    const proto::access::ThreadAccess::Level& access_level) {
  auto member = NewChild<ThreadMember>(proto::id::THREAD_MEMBER, thread_id);
  member->set_thread_id(thread_id);
  member->set_user_id(user_id);
  member->set_added_usec(timestamp());
  member->set_level(proto::threads::ThreadMemberEnum::RECIPIENT);
  member->set_thread_access_level(access_level);
  member->set_seen_message_sequence(-1);
  return member;
}

// The user counts as having added themselves, at level PARTICIPANT, and no access level is set. It
// returns the object by value and takes the time from the caller, who can so use one reading for
// several objects. JoinThread builds on this and sets joined_thread itself.
ThreadMember CreatorThreadMember(const std::string& thread_id, const std::string& user_id,
                                 std::int64_t now) {
  ThreadMember member;
  member.set_id(ID::NewTempId(proto::id::THREAD_MEMBER));
  member.add_dirty(ThreadMember::kIdFieldNumber);
  member.set_thread_id(thread_id);
  member.set_root_id(thread_id);
  member.set_user_id(user_id);
  member.set_added_usec(now);
  member.set_added_by(user_id);
  member.set_level(proto::threads::ThreadMemberEnum::PARTICIPANT);
  return member;
}

// The member's root is the folder, as for each object from NewChild. The pointer returned is the
// sole owner, so a caller that lists the raw pointer for a write must keep it until the write
// returns.
std::shared_ptr<FolderMember> CreateFolderMember(const std::string& folder_id,
                                                 const std::string& user_id) {
  auto member = NewChild<FolderMember>(proto::id::FOLDER_MEMBER, folder_id);
  member->set_folder_id(folder_id);
  member->set_user_id(user_id);
  member->set_created_usec(timestamp());
  member->set_level(proto::folders::FolderMemberEnum::MEMBER);
  return member;
}

// Unlike the thread and folder members, this one records no time.
std::shared_ptr<WorkgroupMember> CreateWorkgroupMember(const std::string& workgroup_id,
                                                       const std::string& user_id) {
  auto member = NewChild<WorkgroupMember>(proto::id::WORKGROUP_MEMBER, workgroup_id);
  member->set_workgroup_id(workgroup_id);
  member->set_user_id(user_id);
  member->set_level(proto::teams::WorkgroupMemberEnum::MEMBER);
  return member;
}

}  // namespace syncer
