// The replica of one signed-in user: names its store, opens it (wiping, creating or repairing it as
// asked), and owns what works on the open store for as long as the user stays signed in: the
// preferences, the local indexes and their search index, presence, the checksums, the storage and
// the index reader.
//
// Open, WipeDatabase and the destructor run while no other engine thread uses the database. Once
// open, the members never change, so any thread may reach them; each has its own lock.

#pragma once

#include <google/protobuf/repeated_ptr_field.h>
#include <leveldb/slice.h>
#include <leveldb/status.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "proto/id.pb.h"
#include "syncer/core/base/mutex.h"

namespace leveldb {
class Env;
}  // namespace leveldb

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace proto::api {
class BacklogRequest;
class ChecksumRequest;
class ElementData;
class GetParcelsRequest;
class LoadObjectState;
class PartialRequest;
class RestoreVersionRequest;
class RootChecksum;
class SavePayloadsRequest;
class SyncerResponse;
class UpdateRequest;
}  // namespace proto::api

namespace proto::fragments {
class Fragment;
}  // namespace proto::fragments

namespace syncer {

namespace database {
class DamageLedger;
class StoreLock;
}  // namespace database
namespace db {
class DB;
class Options;
}  // namespace db
class Autocomplete;
class CellChunk;
class Changes;
class Checksum;
class Index;
class LocalIndexes;
class Message;
class NetworkDelegate;
class Parcel;
class Payload;
class Preferences;
class Presence;
class Section;
class SectionsResolveDataSource;
class Storage;
enum Parcel_Type : int;
enum Source_Type : int;

class Database {
 public:
  Database();
  // With a byte budget for local document snapshots other than the storage's default.
  explicit Database(std::int64_t snapshot_budget);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Before Open: the store reaches its files through `env` in place of the usual file layer, as a
  // test does to make the disk fail. `env` must outlive the database.
  void SetFileLayer(leveldb::Env* env) { file_layer_ = env; }

  // Opens the store of `user_id` in `directory`, after destroying it if `wipe_first`. A store that
  // does not open for damage is repaired once, unless its lock or its repair mark cannot be taken;
  // so is one that met damage while it was last open, one whose folder has lost CURRENT, which is
  // never made anew, and one whose log, left open by a crash, holds damage before records that
  // read. A store that does not open for any other reason (a full disk, a refused access, another
  // instance) is left as it is, and so is a folder of another user's, or one that cannot be
  // looked at, which is not opened. A repair that cannot finish (a full disk, a file it cannot
  // open) leaves everything for the next start to repair. After a repair the store is made
  // consistent again from the objects that it kept (index entries, edit markers, checksums), and
  // the damage waits to be reported; a store whose mark outlived that rebuild, its damage told, is
  // rebuilt as it opens, not repaired again. `open_status` receives the first attempt's status (a
  // corruption for a store found damaged before), `repair_status` the repair's, if one was tried,
  // which tells why a start that repairs failed; either may be null. True when the store is open
  // and every member is built. The store's lock is taken before anything looks at the store, and
  // held until the database is destroyed, or a failed Open returns; a store whose lock another
  // instance holds is not looked at. Called once. Whose the folder is (platform/private_file.h) is
  // judged on the folder itself, made by then if it was missing, so that every start judges it
  // alike; one taken for the user's on a drive that keeps no owners is logged as unguarded.
  bool Open(const std::string& user_id, const std::string& directory,
            const std::string& api_base_url, bool wipe_first, bool create_if_missing,
            leveldb::Status* open_status, leveldb::Status* repair_status);

  // Destroys the store, and what a repair left beside it or a repair mark asks for. False unless
  // all of it is gone. What else the folder holds is kept, with the folder, and named in the log.
  // A folder that Open would refuse (another user's, one on a read-only drive that is not
  // reported as the user's, or one that cannot be looked at) is left as it is. A link of the
  // user's own in the folder's place stays, and so does the folder that it leads to, which is the
  // store's no more once it holds nothing of the store's; so does one that leads nowhere, where
  // there is nothing to remove.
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

  // Whether the store was repaired when it opened, or by an earlier session whose host was not
  // told, or has met damage since (which its next open repairs), and nobody has been told since
  // the last call: the user may have lost data. Telling the host is the caller's, who then calls
  // DamageReported: until then the store keeps the report of a repair for the next session. The
  // rule is database::DamageLedger's. Any thread; false before the store has opened.
  bool TakeDamageReport();
  void DamageReported();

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

  // ---- Priming and index building. ----
  //
  // The host primes the database on its main thread once the store is open, before the loops
  // start: EnableThumbnailParcels, InitializeObjects, then InitializeIndexes with the same payload.
  // Before anything is loaded, the store's derived data is brought up to this program: index
  // entries rebuilt, stale kinds forced to resync, one-shot migrations run, each recorded by a
  // preference so that it runs once per store. A step that fails leaves its preference unwritten
  // and is tried again at the next start.

  using MessageFilter = std::function<bool(const google::protobuf::Message&)>;

  // Turns on document thumbnails; the first time in a store, also asks for those of every stored
  // document.
  void EnableThumbnailParcels();
  // Upgrades the store, appends every object of the primed kinds to `payload`, fills the local
  // indexes from them and loads the checksummed roots. False, with nothing loaded, when an upgrade
  // failed.
  bool InitializeObjects(Payload* payload);
  // Fills the search index from the primed payload and the stored fragments, and the list of
  // service imports. `changes` may be null. Always true.
  bool InitializeIndexes(const Payload& payload, Changes* changes);
  // Both of the above, into a payload of their own.
  bool InitializeObjectsAndIndexes();
  // Upgrades the store and fills the local indexes from its threads and signals alone.
  bool InitializeSignalsAndThreads();

  // The one-shot steps that have not run yet in this store, in their fixed order, and the
  // rebuilds of index entries that were begun and did not finish; false at the first that fails.
  bool PerformIndexUpgrades();
  // Rebuilds the kind's index entries unless its preference says this version already did.
  bool PerformIndexUpgrade(proto::id::Type kind, int version);
  // Each replaces index entries, every entry from every stored object or those of one kind,
  // under the storage lock for the whole rebuild, which deletes the old entries before it puts a
  // new one, in batches of Storage::PASS_BATCH_BYTES_. The editor is not told; a reader meanwhile
  // may find a list partly rebuilt. A preference, written before the first batch and removed with
  // the last, makes a rebuild cut short (a failed write, a crash) run again when the store is next
  // primed, until it has finished once. A rebuild that met a failed read keeps its preference too,
  // as its scan may have missed objects, and is true: it is left to the next start, and priming
  // does not run it again in this session. False when a write failed, leaving the entries partly
  // rebuilt, and for a kind that has no class or keeps its objects in chunks.
  bool RebuildIndexes();
  bool RebuildIndexesForType(proto::id::Type kind);
  // Marks every stored object of the kind that `filter` accepts (all of them for an empty one) as
  // out of step with the service, which then sends it again. False when a write failed.
  bool ForceResyncForType(proto::id::Type kind, const MessageFilter& filter);
  bool ForceResyncForType(proto::id::Type kind);
  // The same with a filter over the kind's own class, which must be T.
  template <typename T>
  bool ForceResyncForType(proto::id::Type kind, std::function<bool(const T&)> filter) {
    return ForceResyncForType(
        kind, MessageFilter([filter = std::move(filter)](const google::protobuf::Message& object) {
          return object.GetDescriptor() == T::descriptor() && filter(static_cast<const T&>(object));
        }));
  }

  // ---- Reads and section resolution. ----
  //
  // Reads of the store for the handlers, the editor's loader, the loops and the host, from any
  // thread. The fragment reads take the storage lock; the others take none. Absence is false or an
  // empty result.

  bool LoadObject(const std::string& id, google::protobuf::Message* message,
                  bool follow_temp_ids) const;
  // Only for threads, folders, users, messages, sections and contacts; any other kind logs an
  // error and is not found.
  bool HasObject(const std::string& id, bool follow_temp_ids) const;
  // The cell of a spreadsheet, found through its row section and the row's chunk; temporary ids
  // are followed.
  bool LoadCellSection(const std::string& id, Section* section) const;
  bool LoadCellChunk(const std::string& thread_id, const std::string& row_id,
                     CellChunk* chunk) const;
  // Replaces `ids` with the list that the local indexes hold for the index, or else appends the
  // stored entries' ids.
  void LoadIndex(const std::string& index_id, std::vector<std::string>* ids) const;
  void LoadIndexWithSortValues(const std::string& index_id,
                               std::vector<std::pair<std::string, std::string>>* entries) const;
  bool LoadParcel(Parcel_Type type, const std::string& key, Parcel* parcel) const;
  // Every stored fragment, by key. Always true.
  bool ReadFragments(std::map<std::string, proto::fragments::Fragment>* fragments) const;
  // The number of fragments whose keys begin with the collection's id.
  int CountFragments(const std::string& collection_id) const;
  // Whether any object or cell awaits saving or a save's answer.
  bool IsDirty() const;

  // Passed straight to the storage.
  bool Write(const google::protobuf::Message& object, Changes* changes);
  bool Write(const std::vector<const google::protobuf::Message*>& objects, Changes* changes);
  bool ResetPendingObjects(Changes* changes);
  bool GetParcelsToDownload(proto::api::GetParcelsRequest* request);
  bool GetPendingParcels(std::vector<Parcel>* parcels);
  bool GetResourceManifestParcels(std::vector<Parcel>* parcels);
  bool FinishPendingParcel(const Parcel& parcel, Changes* changes);

  // Derives the display fields of a document section (checklist, list header, font, case, table
  // column) from its parent and siblings in `sections`. A section that `sections` does not hold
  // is left as it is.
  static void ResolveSection(Section* section, const SectionsResolveDataSource& sections);
  // Over a list of section ids and the position of each, whose sections are read from the store.
  void ResolveSection(Section* section, const std::vector<std::string>& ids,
                      const std::map<std::string, int>& positions) const;
  // Over the sections of the section's document, in their index order.
  void ResolveDocumentSection(Section* section) const;
  // Over the sections of the message's annotation snippet, when the message is the last of its
  // annotation.
  static void ResolveMessageAnnotationSections(Message* message);

  // Recomputes the checksum tree from the stored objects whose ids begin with `id_prefix` (all of
  // them for an empty one), compares it with the stored records and logs every difference. True
  // when none was found. `compound`, which may be null, receives the XOR of the stored root
  // checksums that were recomputed.
  bool VerifyChecksums(std::uint64_t* compound, std::string id_prefix);

  // ---- Applying server responses. ----
  //
  // Any thread, several at a time; no lock of the database's is held beyond its map of root
  // checksums. Whatever the response changes is recorded in `changes`, which must not be null.

  // Takes in one response of the service that carries objects, from `source`. The backlog
  // checkpoint and the compound checksum are stored first, whatever follows; the partial and update
  // checkpoints advance, and the group markers are stored, only once the objects were written. True
  // when the objects were written and every group-marker update succeeded.
  bool ApplySyncerResponse(const proto::api::SyncerResponse& response, Changes* changes,
                           Source_Type source);
  // Merges the answer to a save request with the local edits made since it was claimed. The
  // merge's result.
  bool ApplySavePayloadsResponse(const proto::api::SavePayloadsRequest& request,
                                 const proto::api::SyncerResponse& response, Changes* changes);

 private:
  // Keeps, under lock_, the root checksums that the service sent, and now and then forgets those
  // that it has not repeated for a few minutes.
  void RecordServerRootChecksums(
      const google::protobuf::RepeatedPtrField<proto::api::RootChecksum>& roots);

 public:
  // ---- Service requests and checkpoints. ----
  //
  // Each fills the fields that the store decides in a request that its caller made and sends; the
  // caller's own fields stay. A checkpoint that is not stored leaves its field unset. Any thread.

  void PreparePartialRequest(proto::api::PartialRequest* request);
  void PrepareUpdateRequest(proto::api::UpdateRequest* request);
  void PrepareBacklogRequest(proto::api::BacklogRequest* request);
  void PrepareRestoreVersionRequest(proto::api::RestoreVersionRequest* request,
                                    const std::string& message_id);
  // A full checksum request: every root's checksum.
  void FillChecksumRequest(proto::api::ChecksumRequest* request);
  // The roots that the response asks about, with the objects' checksums that the service
  // challenges for those of them that `states` names.
  void PrepareChecksumRequest(proto::api::ChecksumRequest* request,
                              const proto::api::SyncerResponse& response,
                              const std::vector<proto::api::LoadObjectState>& states);
  // An interactive request about one root.
  void PrepareObjectChecksumRequest(proto::api::ChecksumRequest* request,
                                    const leveldb::Slice& root_id);
  // Appends the stored checksums of the objects and cells among `ids` that have one: the objects
  // first, by id, then the cells by row, in their chunk's order.
  void AddElementData(const std::string& root_id, const std::vector<std::string>& ids,
                      google::protobuf::RepeatedPtrField<proto::api::ElementData>* out);
  // Claims every dirty object and cell into the request, with the secret paths of their threads.
  // False when nothing was claimed or the claim failed; the request is then not to be sent.
  bool ClaimSavePayloads(proto::api::SavePayloadsRequest* request, Changes* changes);

  // Whether the store has never received its first partial answer: no sync checkpoint is stored.
  bool Empty() const;
  // Whether the compound checksum that the service last reported differs from the store's own.
  bool CompoundRecipe3ChecksumChanged();
  // Whether the root checksum that the service last sent for the root, in the last few minutes,
  // equals the stored one.
  bool RootIdIsChecksummed(const std::string& root_id);
  std::uint64_t ComputeCompoundChecksum();
  bool IsRootIdChecksummed(const std::string& root_id);
  bool MarkRootIdChecksummed(const std::string& root_id);

 private:
  // The recipe3 root checksum that the service last sent for a root, and when, in seconds.
  struct ServerRootChecksum {
    std::uint64_t recipe3_root_checksum = 0;
    std::int64_t received_sec = 0;
  };

  // Opens and closes the store without LevelDB's checks, which a log that a crash left open takes,
  // so that its torn end is dropped and the rest written into a table. Fails at the first I/O
  // error, leaving the log where it was.
  leveldb::Status OpenLeniently();
  // Repairs for the damage `why`, after taking back the files that the mark names, `marked`
  // (sorted), which an unfinished repair may have set aside: marks the store for repair, repairs,
  // opens again and compacts the store whole. The mark says `told` when the one that called for
  // the repair did. Fails with the status that stopped it, and leaves the store to be repaired at
  // the next start, with the files that it set aside back in place; a store whose mark or files
  // cannot be taken is left as it is.
  leveldb::Status RepairAndReopen(const std::string& why, const std::vector<std::string>& marked,
                                  bool told);
  void BuildMembers();
  // After a repair for `reason`, or at the start that finds a `told` mark: rebuilds what the store
  // derives from its objects, and clears the repair mark once that is written. What the host hears
  // of it is the damage ledger's.
  void RestoreConsistency(const leveldb::Status& reason, bool told);
  // The rebuilds of index entries whose preference says that they were begun and did not finish,
  // run again, but for those that a failed read left in this session. False at the first that
  // fails.
  bool FinishIndexRebuilds();
  // Notes whether the rebuild with the preference `mark` was left by a failed read, or finished.
  void NoteRebuildLeft(const std::string& mark, bool left);
  // Whether the rebuild with the preference `mark` was left by a failed read in this session.
  bool RebuildLeft(const std::string& mark);

  std::string user_id_;
  std::string path_;
  const std::optional<std::int64_t> snapshot_budget_;
  leveldb::Env* file_layer_ = nullptr;  // Null: the usual one.

  // Destroyed from the bottom up: what works on the store goes before the store and its options,
  // and the store's lock goes last, once the store is closed.
  std::unique_ptr<database::StoreLock> store_lock_;
  std::unique_ptr<db::Options> db_options_;
  std::unique_ptr<database::DamageLedger> damage_;
  std::unique_ptr<db::DB> db_;
  std::unique_ptr<Checksum> checksum_;
  std::unique_ptr<LocalIndexes> local_indexes_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<Index> index_;
  std::unique_ptr<Presence> presence_;
  NetworkDelegate* network_delegate_ = nullptr;

  Mutex lock_;  // Guards the three members below.
  std::map<std::string, ServerRootChecksum> server_root_checksums_;
  std::int64_t last_root_checksum_prune_ = 0;
  // The preferences of the rebuilds that a failed read left to the next start.
  std::set<std::string> rebuilds_left_;
};

}  // namespace syncer
