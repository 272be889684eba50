// What each kind of object puts into the search index.

#include <algorithm>

#include "proto/autocomplete.pb.h"
#include "proto/fragments.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/search/text.h"

namespace syncer {
namespace {

using proto::folders::FolderEnum;
using proto::threads::ThreadEnum;
using search::NamedEntry;

// The source that a thread's own object is. The others are named by their fragment collections.
constexpr char THREAD_SOURCE_[] = "Thread";

// Absent for the classes that are not indexed.
std::optional<search::Kinds> KindOf(const Thread& thread) {
  switch (thread.thread_class()) {
    case ThreadEnum::DOCUMENT:
      return autocomplete::DOCUMENT;
    case ThreadEnum::TWO_PERSON_CHAT:
      return autocomplete::TWO_PERSON_CHAT;
    case ThreadEnum::GROUP_CHAT:
      return autocomplete::GROUP_CHAT;
    case ThreadEnum::CHANNEL:
      return autocomplete::CHANNEL;
    default:
      return std::nullopt;
  }
}

bool IsIndexed(const Folder& folder) {
  return folder.folder_class() == FolderEnum::STANDARD ||
         folder.folder_class() == FolderEnum::PERSONAL ||
         folder.folder_class() == FolderEnum::TRASH;
}

// Puts a fragment into the form of a thread, so that UpdateThread can index both the same way. It
// counts as deleted if either the fragment or its thread part is.
Thread ThreadOf(const proto::fragments::Fragment& fragment) {
  const proto::fragments::Fragment::Thread& part = fragment.thread();
  Thread thread;
  thread.set_id(fragment.id());
  thread.set_updated_usec(fragment.updated_usec());
  thread.set_deleted(fragment.deleted() || part.deleted());
  thread.set_thread_class(part.thread_class());
  thread.set_author_id(part.author_id());
  thread.set_affinity(part.score());
  thread.mutable_inbox_record()->set_effective_title(part.title());
  // Setting an absent path would make it count as present, and RecordThreadPaths would then map
  // the empty string to this thread.
  if (part.has_secret_path()) thread.set_secret_path(part.secret_path());
  if (part.has_edit_secret_path()) {
    thread.mutable_edit_link_settings()->set_secret_path(part.edit_secret_path());
  }
  return thread;
}

// Repeating an update changes nothing, and erasing an id that is not in the set is harmless.
void SetMembership(auto& set, const std::string& id, bool member) {
  if (member) {
    set.insert(id);
  } else {
    set.erase(id);
  }
}

}  // namespace

void Autocomplete::AddEntry(Kinds kind, const std::string& id, const std::string& name, bool hidden,
                            const std::string& detail, double affinity) {
  const Lock lock(&lock_);
  entries_.Put(kind, id, name, hidden, detail, affinity);
}

// Makes a user findable and, when the user turns visible, takes over the words of the matching
// company member. A robot returns at once and changes nothing.
void Autocomplete::UpdateUser(const User& user, Kinds kind, double affinity) {
  if (user.robot()) return;
  // GetCompanyMemberIdForUserId locks again below, and several callers of this method already hold
  // the lock, so lock_ has to let one thread take it repeatedly.
  const Lock lock(&lock_);
  const bool hidden = user.deleted() || user.disabled();
  const NamedEntry* before = entries_.Find(user.id());
  // Must be worked out before Put, which changes the very entry that `before` points to.
  const bool becomes_visible = !hidden && (!before || before->hidden);
  NamedEntry& entry =
      entries_.Put(kind, user.id(), user.name(), hidden, user.first_name(), affinity);
  if (!becomes_visible) return;

  // From now on the person is found under the user's id alone.
  const std::optional<std::string> member_id = GetCompanyMemberIdForUserId(user.id());
  if (const NamedEntry* member = member_id ? entries_.Find(*member_id) : nullptr) {
    // The words have to be copied before the next Put, which hides the member and thereby clears
    // them. They are linked with the user's kind, so that Filter judges them as it does the user's
    // own.
    entries_.AddWords(entry, kind, member->words);
    entries_.Put(autocomplete::COMPANY_MEMBER, *member_id, "", /*hidden=*/true, "", 0);
  }
}

// A User says nothing of its kind or affinity here, so both are carried over from the existing
// entry, or start as USER and 0.
void Autocomplete::UpdateUser(const User& user) {
  const Lock lock(&lock_);
  const NamedEntry* entry = entries_.Find(user.id());
  UpdateUser(user, entry ? entry->kind : autocomplete::USER, entry ? entry->affinity : 0);
}

void Autocomplete::AddContactUser(const User& user, const Contact& contact) {
  const Lock lock(&lock_);
  RecordContact(user.id(), contact);
  UpdateUser(user, autocomplete::USER, contact.affinity());
}

// A contact can arrive before its user. With an affinity of 0.7, a hidden, nameless entry then
// holds the 0.7, and UpdateUser(user) later finds it there and passes it on to Put.
void Autocomplete::UpdateContact(const Contact& contact) {
  const Lock lock(&lock_);
  RecordContact(contact.user_id(), contact);
  if (NamedEntry* entry = entries_.Find(contact.user_id())) {
    entry->affinity = contact.affinity();
  } else {
    entries_.Put(autocomplete::USER, contact.user_id(), "", /*hidden=*/true, "",
                 contact.affinity());
  }
}

// Takes no lock, so callers must hold it. A contact without a thread is left out of the second
// map, which would otherwise gain an empty key.
void Autocomplete::RecordContact(const std::string& user_id, const Contact& contact) {
  contact_ids_by_user_id_[user_id] = contact.id();
  if (contact.has_thread_id()) contact_ids_by_thread_id_[contact.thread_id()] = contact.id();
}

// Keeps one person from being found twice: the member's own entry is visible only while there is
// no entry for the user. A negative level counts like a deletion.
void Autocomplete::UpdateCompanyMember(const CompanyMember& member) {
  const Lock lock(&lock_);
  const bool live = !member.deleted() && member.level() >= 0;
  if (live) {
    company_member_ids_by_user_id_[member.user_id()] = member.id();
  } else {
    company_member_ids_by_user_id_.erase(member.user_id());
  }

  NamedEntry* user = entries_.Find(member.user_id());
  NamedEntry& own = entries_.Put(autocomplete::COMPANY_MEMBER, member.id(), member.name(),
                                 /*hidden=*/!live || user, "", 0);
  if (!live || (user && user->hidden)) return;
  // The e-mail words go to whichever of the two entries stands for the person, under that entry's
  // kind. This follows Put because a change of name or visibility there would drop them again.
  NamedEntry& person = user ? *user : own;
  entries_.AddWords(person, person.kind, AutocompleteTokenize(member.email_address()));
}

void Autocomplete::UpdateFolder(const Folder& folder) {
  if (!IsIndexed(folder)) return;
  // Put hides an entry without a name, so an untitled personal folder needs a substitute to be
  // found.
  const bool unnamed_personal =
      folder.folder_class() == FolderEnum::PERSONAL && folder.title().empty();
  const bool hidden = folder.deleted() || folder.inaccessible();

  const Lock lock(&lock_);
  entries_.Put(autocomplete::FOLDER, folder.id(), unnamed_personal ? "Private" : folder.title(),
               hidden, "", 0);
  if (folder.has_url_slug()) folder_url_slugs_[folder.url_slug()] = folder.id();
  if (folder.has_full_path()) {
    // The root is the first id of the path: "a,b,c" gives "a". Without a comma, find returns npos
    // and substr takes the whole path, so "a" gives "a".
    const std::string root_id = folder.full_path().substr(0, folder.full_path().find(','));
    SetMembership(folder_ids_by_root_[root_id], folder.id(), !hidden);
  }
}

void Autocomplete::UpdateWorkgroup(const Workgroup& workgroup) {
  AddEntry(autocomplete::WORKGROUP, workgroup.id(), workgroup.name(),
           workgroup.deleted() || workgroup.disabled(), "", 0);
}

void Autocomplete::UpdateElementConfig(const ElementConfig& config) {
  AddEntry(autocomplete::ELEMENT_CONFIG, config.id(), config.name(),
           config.deleted() || config.disabled(), "", 0);
}

// Recorded by thread id, not document id, since that is what queries ask for. A document whose
// tables are all deleted leaves the set.
void Autocomplete::UpdateDocumentTables(const Document& document) {
  const bool has_table = std::ranges::any_of(document.table_metadatas().metadatas(),
                                             [](const auto& table) { return !table.deleted(); });
  const Lock lock(&lock_);
  SetMembership(threads_with_tables_, document.thread_id(), has_table);
}

// Indexes a thread from its own object or from a fragment. A class that KindOf does not know
// returns before anything is touched.
void Autocomplete::UpdateThread(const Thread& thread, bool from_fragment) {
  const std::optional<Kinds> kind = KindOf(thread);
  if (!kind) return;
  const Lock lock(&lock_);
  // For a fragment, UpdateThreadFragment has already recorded the source under the collection's
  // label. Marking it here would claim that the thread's own object is present.
  if (!from_fragment) SetThreadSource(thread.id(), thread.deleted(), THREAD_SOURCE_);
  // The FRAGMENT bit makes Filter ask for it in the mask. If Put returns false, the path maps stay
  // as they were.
  if (threads_.Put(thread, from_fragment ? *kind | autocomplete::FRAGMENT : *kind)) {
    RecordThreadPaths(thread);
  }
}

// Expects the lock to be held. The thread's own secret path takes precedence over the one in its
// link settings, while the edit path is recorded beside either.
void Autocomplete::RecordThreadPaths(const Thread& thread) {
  if (thread.has_secret_path()) {
    secret_paths_[thread.secret_path()] = thread.id();
  } else if (thread.link_settings().has_secret_path()) {
    secret_paths_[thread.link_settings().secret_path()] = thread.id();
  }
  if (thread.edit_link_settings().has_secret_path()) {
    secret_paths_[thread.edit_link_settings().secret_path()] = thread.id();
  }
  if (thread.has_url_slug()) thread_url_slugs_[thread.url_slug()] = thread.id();
}

// Fragments of anything but a thread are ignored. The source is recorded first, under the given
// label, and the contents then go through UpdateThread.
void Autocomplete::UpdateThreadFragment(const proto::fragments::Fragment& fragment,
                                        const std::string& label) {
  if (ID::Type(fragment.id()) != proto::id::THREAD) return;
  const Lock lock(&lock_);
  SetThreadSource(fragment.id(), fragment.deleted(), label);
  UpdateThread(ThreadOf(fragment), /*from_fragment=*/true);
}

void Autocomplete::SetThreadSource(const std::string& thread_id, bool deleted,
                                   const std::string& label) {
  const Lock lock(&lock_);
  threads_.SetSource(thread_id, label, !deleted);
}

// Only the temporary ids are used. An entry loses its words but stays in place, as pointers to it
// must remain valid, while a thread is removed from its index.
void Autocomplete::Remove(const std::map<std::string, std::string>& temp_ids) {
  if (temp_ids.empty()) return;  // After nearly every write.
  const Lock lock(&lock_);
  for (const auto& [temp_id, real_id] : temp_ids) {
    if (NamedEntry* entry = entries_.Find(temp_id)) entries_.RemoveWords(*entry);
    threads_.Remove(temp_id);
  }
}

}  // namespace syncer
