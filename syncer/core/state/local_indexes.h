// The lists and counters that the stored index entries cannot give: lists whose members depend on
// more than one kind of object (the own company's contacts, the merged address book, the unread
// signals), the unread-signal and unread-chat counts, and the lookups that handlers need at once
// (document to thread, user to workgroup member, user to company, real id to temporary id). It
// also owns the search-as-you-type index.
//
// Nothing is stored: the database fills it when the store opens, through the kinds' hooks, and
// the hooks keep it current as objects are written.
//
// Thread-safe. Every call takes the instance's lock for its whole run; the lock comes after the
// storage's and before the search index's. A list is replaced whole, never edited in place, so a
// reader's copy stays consistent. A store read that fails counts as "not stored".

#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "proto/syncer.pb.h"
#include "proto/users-common.pb.h"
#include "syncer/core/base/mutex.h"
#include "syncer/core/search/autocomplete.h"

namespace syncer {

class Changes;
class StoreReader;

class LocalIndexes {
 public:
  using Ids = std::vector<std::string>;
  using AddressBookContact = proto::users::AddressBookContact;

  // The lists held here.
  static constexpr const char* UNREAD_SIGNALS_ = "Signal/unread";
  static constexpr const char* SITE_CONTACTS_ = "Contact/site";
  static constexpr const char* SHARING_CONTACTS_ = "Contact/sharing";
  static constexpr const char* ADDRESS_BOOK_AFFINITY_ = "AddressBookContact/affinity";
  static constexpr const char* ADDRESS_BOOK_SITE_ = "AddressBookContact/site";

  // The unread time to give UpdateUnreadSignal for a deleted signal: it is after no read time.
  static constexpr std::int64_t NOT_UNREAD_USEC_ = std::numeric_limits<std::int64_t>::min();

  explicit LocalIndexes(const std::string& user_id);
  LocalIndexes(const LocalIndexes&) = delete;
  LocalIndexes& operator=(const LocalIndexes&) = delete;

  Autocomplete& autocomplete() { return autocomplete_; }
  // The signed-in user's id.
  const std::string& user_id() const { return user_id_; }

  // Lists.

  // False, leaving `ids` as it is, when no list is held for the index.
  bool GetIndex(const std::string& index_id, Ids* ids) const;
  // Holds `ids` as the index's list. Unless it equals the held one, in length, ids and order, the
  // index is marked for reloading in `changes`, which may be null.
  void SetIndex(const std::string& index_id, Changes* changes, std::shared_ptr<const Ids> ids);

  // Contacts of the own company ("Contact/site"), and those or anyone with a positive affinity
  // ("Contact/sharing"), highest affinity first. Leaves both lists as they are when the own user
  // or its company cannot be read. `changes` may be null.
  void RebuildContactIndexes(const StoreReader& store, Changes* changes);

  // The address book: contacts of the stored imports merged with the device's own, one entry per
  // person, found by each of their e-mail addresses and phone numbers.

  // False, leaving `contact` as it is, when no merged contact has the address or number.
  bool GetAddressBookContact(const std::string& key, AddressBookContact* contact) const;
  // Each replaces its source and rebuilds the address book. `changes` may be null.
  void SetDeviceContacts(std::vector<std::shared_ptr<const AddressBookContact>> contacts,
                         const StoreReader& store, Changes* changes);
  void SetServiceImports(std::vector<std::shared_ptr<const ServiceImport>> imports,
                         const StoreReader& store, Changes* changes);
  // Merges the held sources again, lists the result as "AddressBookContact/affinity" and
  // "AddressBookContact/site" and adds it to the search index. `changes` may be null.
  void RebuildAddressBookIndexes(const StoreReader& store, Changes* changes);

  // Signals.

  // Takes a new seen time when `seen_usec` is above 0, then counts the payload's signals as seen
  // or unseen by the seen time held.
  void UpdateUnseenSignals(const Payload& payload, std::int64_t seen_usec);
  // The unseen signals, less those that carry a badge time already seen.
  std::int32_t SignalsNumUnseen() const;
  std::int64_t SignalsSeenUsec() const;
  std::int64_t LatestSignalUsec() const;
  std::int64_t SignalsReadUsec() const;

  // At start-up: takes the read time, adds the payload's unread signals and holds "Signal/unread"
  // without marking it.
  void ResetUnreadSignals(const Payload& payload, std::int64_t read_usec);
  // A signal is unread while `unread_usec` is after `read_usec`; pass NOT_UNREAD_USEC_ for a
  // deleted one. "Signal/unread" is held afresh and marked in `changes` only when the signal joins
  // or leaves it; one that is unread already keeps its display time. `changes` must not be null.
  void UpdateUnreadSignal(const std::string& id, std::int64_t display_usec,
                          std::int64_t unread_usec, std::int64_t read_usec, Changes* changes);
  // Takes a new read time, which reads every signal: "Signal/unread" becomes empty, and is marked
  // in `changes` unless it was empty already. `changes` must not be null.
  void SetReadSignalsUsec(std::int64_t read_usec, Changes* changes);

  // Chats.

  // Counts the thread as an unread chat while it is a chat shown in the inbox with unread messages.
  void UpdateUnreadChat(const Thread& thread);
  std::int32_t UnreadChatsCount() const;
  std::int32_t UnreadTwoPersonChatsCount() const;

  // Lookups. Each Get leaves its output as it is when it returns false.

  bool GetDocumentThreadId(const std::string& document_id, std::string* thread_id) const;
  void SetDocumentThreadId(const std::string& document_id, const std::string& thread_id);

  // The last member written for the user wins; a deleted or removed one takes the user out.
  bool GetWorkgroupMemberId(const std::string& user_id, std::string* member_id) const;
  void UpdateWorkgroupMember(const WorkgroupMember& member);

  bool IsCompanyMember(const std::string& user_id, const std::string& company_id) const;
  void UpdateCompanyMember(const CompanyMember& member);

  bool GetTempIdForRealId(const std::string& real_id, std::string* temp_id) const;
  void SetTempIdForRealId(const std::string& real_id, const std::string& temp_id);

 private:
  // All below expect lock_ to be held.
  void HoldIndex(const std::string& index_id, std::shared_ptr<const Ids> ids);
  std::shared_ptr<const Ids> UnreadSignalIds() const;
  // Holds "Signal/unread" afresh if a signal joined or left it since it was last held. The list
  // is sorted when it is read, not each time a signal changes: a first sync brings thousands.
  void HoldUnreadSignalsIfChanged() const;
  void ForgetUnseenSignal(const std::string& id);
  void MergeAddressBookContact(const AddressBookContact& contact,
                               const std::set<std::string>& known_emails);
  std::vector<std::string> CompanyDomains(const StoreReader& store) const;

  const std::string user_id_;

  mutable Mutex lock_;  // Guards the members below but the search index, which has its own.
  Autocomplete autocomplete_;
  // Mutable for "Signal/unread", which a read may have to hold first.
  mutable std::map<std::string, std::shared_ptr<const Ids>> indexes_;
  mutable bool unread_signals_changed_ = false;
  std::map<std::string, std::shared_ptr<AddressBookContact>> address_book_keys_;
  std::vector<std::shared_ptr<AddressBookContact>> address_book_contacts_;
  std::vector<std::shared_ptr<const AddressBookContact>> device_contacts_;
  std::vector<std::shared_ptr<const ServiceImport>> service_imports_;
  std::map<std::string, std::string> temp_ids_by_real_id_;
  std::int64_t seen_signals_usec_ = 0;
  std::int64_t latest_signal_usec_ = 0;
  std::set<std::string> badge_seen_signal_ids_;
  std::map<std::string, std::int64_t> unseen_signals_;
  std::map<std::string, std::int64_t> unread_signals_;
  std::int64_t read_signals_usec_ = 0;
  std::set<std::string> unread_chat_ids_;
  std::set<std::string> unread_two_person_chat_ids_;
  std::map<std::string, std::string> document_thread_ids_;
  std::map<std::string, std::string> workgroup_member_ids_;
  std::set<std::pair<std::string, std::string>> company_members_;
};

}  // namespace syncer
