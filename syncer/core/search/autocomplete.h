#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "syncer/core/base/mutex.h"
#include "syncer/core/search/entry_index.h"
#include "syncer/core/search/thread_index.h"

namespace proto::fragments {
class Fragment;
}
namespace proto::threads {
class ThreadQuery;
}

namespace syncer {

namespace autocomplete {
class Results;
}
class CompanyMember;
class Contact;
class Document;
class ElementConfig;
class Folder;
class Thread;
class User;
class Workgroup;

// Search as you type: finds people, folders, workgroups, elements and threads by the first letters
// of their words. It also answers a few lookups by id, slug and secret path. It lives in memory:
// filled when the store opens, and kept current as objects are written.
//
// Thread-safe. Its lock comes after those of the storage and the local indexes, and only the log's
// is taken under it. Nothing fails: a name that is not UTF-8 is logged and has no words.
class Autocomplete {
 public:
  using Kinds = search::Kinds;

  explicit Autocomplete(const std::string& user_id) : user_id_(user_id), threads_(user_id) {}

  // Updates.

  // Adds or refreshes any entry but a thread. One without a name is hidden.
  void AddEntry(Kinds kind, const std::string& id, const std::string& name, bool hidden,
                const std::string& detail, double affinity);

  // Robots are ignored. A user who becomes visible takes over the words of their company member.
  void UpdateUser(const User& user, Kinds kind, double affinity);
  // The same, keeping the kind and the affinity that the user is indexed with, if any.
  void UpdateUser(const User& user);
  void AddContactUser(const User& user, const Contact& contact);
  // For a contact whose user is not stored: its affinity is kept until the user comes.
  void UpdateContact(const Contact& contact);
  // A member who is known as a user adds only an e-mail address to that user's words.
  void UpdateCompanyMember(const CompanyMember& member);

  void UpdateFolder(const Folder& folder);
  void UpdateWorkgroup(const Workgroup& workgroup);
  void UpdateElementConfig(const ElementConfig& config);
  void UpdateDocumentTables(const Document& document);

  // A thread is found for as long as a source lists it: its own object, or a fragment collection,
  // which `label` names. Its newest version counts, by `updated_usec`, whichever source brought it.
  void UpdateThread(const Thread& thread, bool from_fragment = false);
  void UpdateThreadFragment(const proto::fragments::Fragment& fragment, const std::string& label);
  void SetThreadSource(const std::string& thread_id, bool deleted, const std::string& label);

  // Takes a map from temporary ids to the real ids that have replaced them, so that nothing is
  // found twice. An entry other than a thread is still listed by an empty query.
  void Remove(const std::map<std::string, std::string>& temp_ids);

  // Queries. A mask holds the kinds that are wanted, and the filter flags of autocomplete::Type.

  // Appends one Result, best first, with what has a word for every word of `text`; none if nothing
  // has. An empty text lists everything of the mask's kinds, whatever its flags. A `limit` that is
  // not above 0 is none. A thread matches by its title alone, unless `levels` (of
  // autocomplete::Match::Type) or else a `thread_query` for contents reaches further.
  void AutocompleteQuery(std::string_view text, autocomplete::Results* results, Kinds mask,
                         int limit, const proto::threads::ThreadQuery* thread_query = nullptr,
                         std::span<const int> levels = {});
  int CountMatches(std::string_view text, Kinds mask);
  // Those words of `text`, normalized, that are a whole word of an entry other than a thread.
  std::vector<std::string> FindMatches(std::string_view text, Kinds mask);

  // Lookups.

  std::optional<std::string> GetIdForSecretPath(const std::string& secret_path);
  std::optional<std::string> GetIdForUrlSlug(const std::string& slug);
  std::optional<std::string> GetIdForFolderUrlSlug(const std::string& slug);
  std::optional<std::string> GetContactIdForUserId(const std::string& user_id);
  std::optional<std::string> GetContactIdForThreadId(const std::string& thread_id);
  std::optional<std::string> GetCompanyMemberIdForUserId(const std::string& user_id);
  // Both answer for hidden entries too. A user's short name is the first name.
  std::optional<double> GetAffinity(const std::string& id);
  std::optional<std::string> GetShortName(const std::string& id);
  // The visible folders whose path begins at the root.
  std::optional<std::set<std::string>> GetFolderIdsForRoot(const std::string& root_id);
  // Those of the ids whose document has a table, in the order given.
  std::vector<std::string> GetThreadIdsWithTables(const std::vector<std::string>& thread_ids);

 private:
  using IdMap = std::unordered_map<std::string, std::string>;

  // All but Lookup expect the lock to be held.
  void RecordContact(const std::string& user_id, const Contact& contact);
  void RecordThreadPaths(const Thread& thread);
  bool Filter(Kinds kind, const std::string& id, Kinds mask) const;
  template <typename Map>
  std::optional<typename Map::mapped_type> Lookup(const Map& map, const std::string& key);

  const std::string user_id_;

  Mutex lock_;  // Guards the members below.
  search::EntryIndex entries_;
  search::ThreadIndex threads_;
  IdMap secret_paths_;
  IdMap thread_url_slugs_;
  IdMap folder_url_slugs_;
  IdMap contact_ids_by_user_id_;
  IdMap contact_ids_by_thread_id_;
  IdMap company_member_ids_by_user_id_;
  std::unordered_map<std::string, std::set<std::string>> folder_ids_by_root_;
  std::unordered_set<std::string> threads_with_tables_;
};

}  // namespace syncer
