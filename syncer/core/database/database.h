// The replica of one signed-in user: names its store, opens it (wiping, creating or repairing it as
// asked), and owns what works on the open store for as long as the user stays signed in: the
// preferences, the local indexes and their search index, presence, the checksums, the storage and
// the index reader.
//
// Open, WipeDatabase and the destructor run while no other engine thread uses the database. Once
// open, the members never change, so any thread may reach them; each has its own lock.

#pragma once

#include <leveldb/status.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "syncer/core/base/mutex.h"

namespace syncer {

namespace db {
class DB;
class Options;
}  // namespace db
class Autocomplete;
class Checksum;
class Index;
class LocalIndexes;
class NetworkDelegate;
class Preferences;
class Presence;
class Storage;

class Database {
 public:
  Database();
  // With a byte budget for local document snapshots other than the storage's default.
  explicit Database(std::int64_t snapshot_budget);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Opens the store of `user_id` in `directory`, after destroying it if `wipe_first`. A store that
  // does not open is repaired once, unless another instance holds it. `open_status` receives the
  // first attempt's status, `repair_status` the repair's, if one was tried; either may be null.
  // True when the store is open and every member is built. Called once.
  bool Open(const std::string& user_id, const std::string& directory,
            const std::string& api_base_url, bool wipe_first, bool create_if_missing,
            leveldb::Status* open_status, leveldb::Status* repair_status);

  // Destroys the store, and what a repair left beside it. False unless all of it is gone.
  static bool WipeDatabase(const std::string& path);
  static bool WipeDatabase(const std::string& user_id, const std::string& directory,
                           const std::string& api_base_url);
  // The folder of a user's store: DIRECTORY/USER.2.0, or USER.local.2.0 for a development service.
  static std::string StorePath(const std::string& user_id, const std::string& directory,
                               const std::string& api_base_url);
  // Whether the service is a development one: its URL names localhost or the QA host, or is a bare
  // IPv4 address with an optional port.
  static bool IsDevelopmentUrl(const std::string& api_base_url);

  // Hands the application's callbacks to the database, the storage and the checksums. Once.
  void SetNetworkDelegate(NetworkDelegate* delegate);

  const std::string& user_id() const { return user_id_; }
  const std::string& path() const { return path_; }
  db::DB* db() const { return db_.get(); }
  Preferences* preferences() const { return preferences_.get(); }
  Presence* presence() const { return presence_.get(); }
  LocalIndexes* local_indexes() const { return local_indexes_.get(); }
  Autocomplete* autocomplete() const;
  Storage* storage() const { return storage_.get(); }
  Checksum* checksum() const { return checksum_.get(); }
  Index* index() const { return index_.get(); }
  NetworkDelegate* network_delegate() const { return network_delegate_; }

 private:
  // The recipe3 root checksum that the service last sent for a root, and when, in seconds.
  struct ServerRootChecksum {
    std::uint64_t recipe3_root_checksum = 0;
    std::int64_t received_sec = 0;
  };

  // A failed first open: repairs and opens again, unless the store is in use.
  bool RepairAndReopen(leveldb::Status* repair_status);
  void BuildMembers();

  std::string user_id_;
  std::string path_;
  const std::optional<std::int64_t> snapshot_budget_;

  // Destroyed from the bottom up: what works on the store goes before the store and its options.
  std::unique_ptr<db::Options> db_options_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<Checksum> checksum_;
  std::unique_ptr<LocalIndexes> local_indexes_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<Index> index_;
  std::unique_ptr<Presence> presence_;
  NetworkDelegate* network_delegate_ = nullptr;

  Mutex lock_;  // Guards the two members below.
  std::map<std::string, ServerRootChecksum> server_root_checksums_;
  std::int64_t last_root_checksum_prune_ = 0;
};

}  // namespace syncer
