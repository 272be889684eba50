// The new stored objects that handlers add to a thread, folder, workgroup or company: each is a
// fresh message with a temporary id of its kind, `dirty` = [1], the id of the object it belongs to
// in both its parent field and `root_id`, and the fields taken from the arguments. A field set to
// its default value is still set, so that the service sees it as present.
//
// Pure apart from the clock and the id generator: nothing is read or written. Thread-safe. The
// caller keeps the returned object alive until its store write has returned.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "proto/access.pb.h"
#include "proto/syncer.pb.h"
#include "proto/users-common.pb.h"

namespace syncer {

// An entry that files a thread, folder or contact in a folder. A thread's entry carries the access
// level; a folder's or a contact's carries none. Null for an object id of any other kind, which the
// editor can send: the caller then fails its call.
std::shared_ptr<FolderObject> CreateFolderObject(
    const std::string& folder_id, const std::string& object_id,
    const proto::access::ThreadAccess::Level& access_level);

// Invitations of someone who has no account yet, by the first phone number or else the first
// e-mail address of the contact.
std::shared_ptr<InvitedFolderMember> CreateInvitedFolderMember(
    const std::string& folder_id, const proto::users::AddressBookContact& contact);
std::shared_ptr<InvitedThreadMember> CreateInvitedThreadMember(
    const std::string& thread_id, const proto::users::AddressBookContact& contact,
    const proto::access::ThreadAccess::Level& access_level);
std::shared_ptr<InvitedCompanyMember> CreateInvitedCompanyMember(const std::string& company_id);
std::shared_ptr<InvitedCompanyMember> CreateInvitedCompanyMember(
    const std::string& company_id, const proto::users::AddressBookContact& contact);
std::shared_ptr<InvitedCompanyMember> CreateInvitedCompanyMember(const std::string& company_id,
                                                                 const std::string& user_id);

// Membership records of users who have an account. A thread member has seen no message yet
// (sequence -1) and takes part as a recipient.
std::shared_ptr<ThreadMember> CreateThreadMember(
    const std::string& thread_id, const std::string& user_id,
    const proto::access::ThreadAccess::Level& access_level);
// The membership of the person who makes a thread: a participant from `now`, added by themselves.
ThreadMember CreatorThreadMember(const std::string& thread_id, const std::string& user_id,
                                 std::int64_t now);
std::shared_ptr<FolderMember> CreateFolderMember(const std::string& folder_id,
                                                 const std::string& user_id);
std::shared_ptr<WorkgroupMember> CreateWorkgroupMember(const std::string& workgroup_id,
                                                       const std::string& user_id);

}  // namespace syncer
