// The object layer of the local store: every local change to the replica reaches LevelDB through
// one write of this class, which puts the objects, their "dirty/" markers, index entries, parcel
// records, checksum records and cell chunks into one batch and applies it atomically.
//
// Threads. Reads take no lock and may come from any thread: point reads see the latest committed
// state, scans a snapshot of their own. Writes, and the merges that later build on them, hold the
// storage lock (re-entrant) for the whole write; one write is in progress at a time, and it is
// described by a WriteState that lives on the writer's stack. Point reads made on the writing
// thread while its write is being built (the kinds' hooks do this) see that write's own puts and
// deletes; reads from other threads never see an unapplied batch. Lock order: storage, then local
// indexes, then the search index; storage, then presence; the loops' locks and the log after.
//
// Ownership. The store handle, the checksums, the local indexes, presence and the network delegate
// are borrowed and must outlive the Storage.
//
// Failure. Nothing here aborts on outside input: an id of no kind, a damaged record or a failed
// batch gives a log line and false or a skip. A failed batch leaves the store as it was, is logged
// and recorded as the metric "leveldb_write_error", and sets the change set's write-error flag. A
// stored record that does not parse is damage: the reads take it for absent, and the store's
// corruption observer hears of it (db::DB::ParseRecord).

#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/repeated_field.h>
#include <leveldb/slice.h>
#include <leveldb/status.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "proto/fragments.pb.h"
#include "proto/id.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/mutex.h"
#include "syncer/core/db/write_batch.h"
#include "syncer/core/model/store_reader.h"

namespace proto::api {
class RootData;
}  // namespace proto::api
namespace proto::rollouts {
class RolloutState;
}  // namespace proto::rollouts

namespace syncer {

namespace db {
class DB;
class Snapshot;
}  // namespace db
class Changes;
class Checksum;
class Index;
class LocalIndexes;
class NetworkDelegate;
class Presence;
class TempIdReferrers;
class Type;

class Storage final : public StoreReader {
 public:
  using Message = google::protobuf::Message;
  using ParcelId = std::pair<Parcel_Type, std::string>;

  // The snapshot budget that the first constructor gives: 100 MiB.
  static constexpr std::int64_t DEFAULT_LOCAL_DOCUMENT_SNAPSHOT_BUDGET_ = 104857600;

  Storage(db::DB* db, Checksum* checksum, LocalIndexes* local_indexes, Presence* presence);
  Storage(db::DB* db, Checksum* checksum, LocalIndexes* local_indexes, Presence* presence,
          std::int64_t local_document_snapshot_budget);
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  ~Storage();

  // Holds the storage lock to the end of the scope, so that a handler's read, change and write
  // of an object is not interleaved with another write. Re-entrant: a write made inside it takes
  // the lock again.
  class [[nodiscard]] ScopedLock {
   public:
    explicit ScopedLock(Storage* storage) : lock_(&storage->lock_) {}

   private:
    Lock lock_;
  };

  // The write in progress: made on the writer's stack, under the storage lock, around the batch
  // that the write fills, and ended once the batch has been applied or given up. The kinds' hooks
  // reach it through the storage. Ending it wakes the parcel loops that the write asked for,
  // whether or not the batch was written.
  //
  // A point read made inside it that fails for another reason than a missing key or damage
  // cannot say whether the key is stored, and the write would act on "not stored": the first such
  // failure is logged, and the write refuses its batch with that status as a failed write (the
  // next unit of a write in units starts afresh). Code that reads to decide what to delete or
  // reset makes one of these around its reads for the same reason.
  class WriteState {
   public:
    WriteState(Storage* storage, db::WriteBatch* batch);
    WriteState(const WriteState&) = delete;
    WriteState& operator=(const WriteState&) = delete;
    virtual ~WriteState();

    db::WriteBatch* batch() const { return batch_; }
    void set_wake_parcels_loop() { wake_parcels_loop_ = true; }
    void set_wake_pending_parcels_loop() { wake_pending_parcels_loop_ = true; }

   private:
    friend class Storage;

    Storage* const storage_;
    db::WriteBatch* const batch_;
    // Parcels that a hook released during this write and nothing referenced again.
    std::set<ParcelId> dereferenced_parcels_;
    bool wake_parcels_loop_ = false;
    bool wake_pending_parcels_loop_ = false;
    // The first read of this unit that failed, or OK.
    leveldb::Status read_failure_;
  };

  // What a pass over the whole store or over a whole kind (a rebuild of derived records, a
  // resync) puts into one batch at most before it applies it and goes on with an empty one, so
  // that what the pass holds stays the same whatever the store's size. At this size the cost of a
  // write is small beside the work of filling its batch, and a batch stays well inside LevelDB's
  // write buffer of 4 MiB. One object's records may take it beyond, by no more than they weigh.
  static constexpr std::size_t PASS_BATCH_BYTES_ = 1 << 20;

  // Such a pass: holds the storage lock from its making to its end, and is the write in progress
  // throughout, around a batch that it applies once the batch holds PASS_BATCH_BYTES_ (Step), or
  // whatever it holds (Commit), leaving it empty. A reader meanwhile sees the pass as far as it has
  // been applied. Once a write has failed, which sets the write-error flag of `changes` (which may
  // be null), the pass applies nothing more, its earlier batches written: its owner runs it again
  // from its start. Used on the thread that made it.
  class [[nodiscard]] Pass {
   public:
    explicit Pass(Storage* storage, Changes* changes = nullptr);
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    db::WriteBatch* batch() { return &batch_; }
    // False once a write of the pass has failed.
    bool ok() const { return written_; }
    // After each record's share of the pass: applies the batch if it is due. False once a write
    // has failed.
    bool Step();
    // Applies what the batch holds. False once a write has failed.
    bool Commit();
    // Deletes every key that begins with `prefix`, as `snapshot` (or a snapshot of its own, when
    // null) holds them, stepping after each. The last of the deletes may be left in the batch,
    // ahead of what the pass puts next. False once a write has failed.
    bool DeleteFamily(const std::string& prefix, const db::Snapshot* snapshot);

   private:
    bool Apply(bool due);

    Storage* const storage_;
    Changes* const changes_;
    const ScopedLock lock_;
    db::WriteBatch batch_;
    const WriteState state_;
    bool written_ = true;
  };

  // ---- Reads (StoreReader). No lock. ----

  bool Read(const leveldb::Slice& id, Message* message, bool follow_temp_ids) const override;
  bool HasTempObject(const leveldb::Slice& id) const override;
  void ReadType(proto::id::Type kind,
                const std::function<void(const leveldb::Slice& id, const Message& object)>&
                    callback) const override;
  void LoadType(proto::id::Type kind, Payload* payload) const override;
  // Cells included: after the objects, every cell section of every chunk whose thread id begins
  // with `prefix`, carrying that thread id.
  void ReadAllObjects(const std::function<void(const Type& handler, const leveldb::Slice& id,
                                               const Message& object)>& callback,
                      const std::string& prefix) const override;
  void ForEachDirtyId(const db::Snapshot* snapshot,
                      const std::function<void(const leveldb::Slice& id)>& callback) const override;
  void ForEachDirtyChunk(
      const db::Snapshot* snapshot,
      const std::function<void(const leveldb::Slice& thread_id, const leveldb::Slice& row_id)>&
          callback) const override;
  std::set<std::string> GetDirtyRootIds() const override;
  db::DB* db() const override { return db_; }

  // ---- The write path. ----

  // Each takes the storage lock and writes the objects in one new batch. False when the batch
  // could not be written.
  bool Write(const std::vector<const Message*>& objects, Changes* changes);
  bool Write(const Message& object, Changes* changes);
  // The same into the caller's batch, under the lock that the caller holds.
  bool WriteToBatch(const std::vector<const Message*>& objects, db::WriteBatch* batch,
                    Changes* changes);
  // The core write, under the lock that the caller holds: the objects, then the chunks (each with
  // at least one row), the released parcels, the batch applied, the post-write hooks and the save
  // scheduling. An object whose id has no key form, or whose class is not its kind's, is logged
  // and skipped before the batch is touched. `changes` is never null. Inside a write state of the
  // caller's over the same batch, it writes in that one.
  bool WriteObjects(const std::vector<const Message*>& objects,
                    const std::vector<CellChunk*>& chunks, db::WriteBatch* batch, Changes* changes);
  // The records of one object: its value, indexes, parcels, dirty marker, checksum (clean objects
  // with a server id only), in-memory indexes and change entry.
  void WriteObject(const Type& handler, const Message& object, db::WriteBatch* batch,
                   Changes* changes);
  // Releases what the stored copy held (its index entries and parcels) before `object` replaces
  // it; when the object has received its server id, deletes the temporary copy and maps the
  // temporary id to the server id.
  void OverwriteExisting(const Type& handler, const Message& object, const Message& stored,
                         db::WriteBatch* batch, Changes* changes);
  // True for OK; otherwise logs, records the metric through `delegate` and sets the change set's
  // write-error flag, either of which may be null.
  static bool CheckWriteStatus(const leveldb::Status& status, Changes* changes,
                               NetworkDelegate* delegate);
  bool CheckWriteStatus(const leveldb::Status& status, Changes* changes) const;
  // After a successful write: the kinds' in-memory indexes, and the search entries of replaced
  // temporary ids.
  void RunPostWriteHooks(const std::set<proto::id::Type>& written_kinds, Changes* changes);
  // Rewrites a stored object's record only: no marker, index, checksum or change entry.
  void UpdateDirtyObject(const leveldb::Slice& id, const Message& object, db::WriteBatch* batch);
  // Inside dirty objects with temporary ids of the given kinds, replaces `old_id` with `new_id` in
  // the named string fields. The object `old_id` itself is left alone.
  void ReplaceTempIdInDirtyObjects(db::WriteBatch* batch, const std::string& old_id,
                                   const std::string& new_id,
                                   const std::set<proto::id::Type>& kinds,
                                   const std::vector<const char*>& field_names);
  // Calls back, in ascending order, with the id of every object awaiting a save that was made
  // here under a temporary id of one of `kinds`, other than `temp_id` itself, and mentions
  // `temp_id`; perhaps with others of them too, so the caller tests what it rewrites. While a save
  // merge takes in the service's names, these are looked up rather than searched for. Inside a
  // write, under the lock.
  void ForEachTempIdReferrer(const std::string& temp_id, const std::set<proto::id::Type>& kinds,
                             const std::function<void(const std::string& id)>& callback);
  // Sets the part checksum of every stored object of the kind (that the filter accepts) to the
  // invalid value, so that the service resends it, in batches of PASS_BATCH_BYTES_ under the
  // lock. False when a batch failed, which ends the pass with the objects before it marked; run
  // again, it marks them all.
  bool ForceResyncObjects(proto::id::Type kind,
                          const std::function<bool(const Message&)>& filter = nullptr);
  // Runs the document kind's parcel hook over every stored document, in batches of
  // PASS_BATCH_BYTES_ under the lock. A failed write ends the pass.
  void RequestDocumentThumbnails(Changes* changes);

  void EnableThumbnailParcels() { thumbnail_parcels_enabled_ = true; }
  bool thumbnail_parcels_enabled() const { return thumbnail_parcels_enabled_; }
  void set_network_delegate(NetworkDelegate* delegate) { network_delegate_ = delegate; }
  NetworkDelegate* network_delegate() const { return network_delegate_; }

  Checksum* checksum() const { return checksum_; }
  LocalIndexes* local_indexes() const { return local_indexes_; }
  Presence* presence() const { return presence_; }
  // The write in progress on the calling thread, or null.
  WriteState* write_state() const;

  // When the last save response began to be merged; set under the lock.
  std::int64_t last_save_payloads_usec() const { return last_save_payloads_usec_; }
  void set_last_save_payloads_usec(std::int64_t usec) { last_save_payloads_usec_ = usec; }
  std::int64_t local_document_snapshot_budget() const { return local_document_snapshot_budget_; }

  // ---- Applying server payloads. ----

  // Stores what the service sent, leaving local edits alone: a received object replaces the
  // stored copy only when it is newer (by sequence, then modality, then overlay sequence) and the
  // stored copy has no dirty or pending fields; cells likewise, row by row. Then the fragment
  // collections and the parcels. Takes the lock itself, once per root, per cell-section entry, per
  // fragment pass and for the parcels; the caller must not hold it. The kinds' in-memory lists
  // are brought up to date once, after the last root. False when a write failed: the units
  // written before stay written, and the rest is not applied. `changes` is never null.
  bool ApplyPayload(const Payload& payload, Changes* changes);

  // ---- Saving local edits. ----

  // Claims every object and cell that carries local edits for one save request: copies them into
  // `payload` (local-only fields cleared), moves their `dirty` numbers to `pending` in the store,
  // and hands out this store's client id and a client sequence above every one handed out before,
  // across restarts too. Takes the lock for the whole call. Both outputs must be given. True when
  // anything was claimed. With no marker in the store nothing is written and the outputs are left
  // alone. On false after a read or write error nothing is marked pending, and the payload, which
  // may hold objects already, is to be discarded.
  bool ClaimDirtyObjects(Payload* payload, std::string* client_id, std::int64_t* client_sequence,
                         Changes* changes);
  // After a failed or abandoned save: moves the `pending` numbers of every claimed object and cell
  // back to `dirty`, so that the next claim sends them again. Takes the lock. False when the batch
  // could not be written, which `changes` records as a failed write.
  bool ResetPendingObjects(Changes* changes);
  // Merges the service's answer to a save request into the store, under the lock: the response
  // wins except for fields edited again since the claim, pending marks are cleared, temporary ids
  // give way to the server's throughout the store, and what the response leaves out has its claim
  // withdrawn (a temporary object is deleted). Each object and each row is its own write, so
  // reads may see the merge half done. False when a write failed: the merge ends there, except
  // after a failed row of answered cells, which stays claimed while the rest goes on. `changes`
  // must be given; it also learns each temporary id's server id.
  bool SavePayloads(const Payload& request, const Payload& response, Changes* changes);
  // The object to store for one answered object, or null when `local` is to stay as stored.
  // `local` is the stored copy, found under the temporary id or the server id, or none at all;
  // when it was edited again since the claim it is left holding only its edited fields.
  std::unique_ptr<Message> MergeSavePayloadsObjects(const std::string& id, const Type& handler,
                                                    const Message& response, Message* local,
                                                    bool from_temp_id, bool found);
  // Withdraws the claim of an object that the response left out: clears `pending`, and marks an
  // object with a temporary id deleted, since the service will never name it.
  void RevertSavePayloadsObject(Message* local, const std::string& id);

 private:
  // What one merge of a save response has seen so far (save_merge.h).
  struct SaveMerge;

  // One answered object, in a write of its own. False when the write failed.
  bool MergeSavedObject(const std::string& id, const Type& handler, const Message& response,
                        SaveMerge* merge, Changes* changes);
  // The answered cells, row by row. False when a row could not be written; the others still are.
  bool MergeSavedCells(const Payload& response, Changes* changes);
  // Merges the answered cells of one row into its chunk, and re-keys a chunk that was stored
  // under temporary ids. `id_map` maps server ids to the temporary ids they replaced.
  bool MergeSavePayloadsCells(const std::string& thread_id, const std::string& document_id,
                              const std::string& spreadsheet_id, const std::string& row_id,
                              const std::vector<const Section*>& cells,
                              const std::map<std::string, std::string>& id_map, Changes* changes);
  // Before anything is merged: the answered cells, and the temporary ids that they had.
  void NoteAnsweredCells(const Payload& response, SaveMerge* merge, Changes* changes) const;
  // Inside the write that gives a thread its server id: moves the thread's chunks under that id,
  // so that no restart finds the thread named and its rows still under the temporary id. A row
  // held under the server id already keeps its cells, but for local edits that the answer does
  // not settle.
  void MoveNamedThreadChunks(const std::string& temp_thread_id, const std::string& thread_id,
                             const std::string& document_id, const SaveMerge& merge,
                             db::WriteBatch* batch);
  // Withdraws the claims of the objects and cells that the response left out.
  bool RevertUnansweredObjects(const Payload& request, const SaveMerge& merge, Changes* changes);
  bool RevertUnansweredCells(const Payload& request, const SaveMerge& merge, Changes* changes);

 public:
  // ---- Checksum markers. ----

  // Applies one of the service's group-marker updates under the storage lock, so that it cannot
  // undo a checksum change made by a concurrent write.
  bool UpdateGroupMarkers(const proto::api::RootData& root_data, Changes* changes);

  // ---- Tombstones and checksum rebuilds. ----

  // Deletes the objects of one kind that belong to the tombstone's root, all of them or those
  // whose sequence is below the tombstone's: each object with its dirty marker, index entries,
  // released parcels and checksum records, in a write of its own. Objects that the checksums do
  // not hold (temporary ids, never accounted) stay, edited ones go. For CELL_SECTION it removes
  // the thread's accounted spreadsheet rows instead, and only for an ALL tombstone. The change
  // set learns only of the index lists that change. Takes the lock for the whole call. False
  // when a write failed: what was written before stays; a row pass stops there, an object walk
  // goes on with the next object.
  bool Tombstone(const proto::id::GroupTombstone& tombstone, Changes* changes);
  // Rewrites the checksum records of a root from the objects and rows stored for it: the groups
  // of the listed kinds (sections under new local ids counted too), and with `cell_sections` the
  // rows of its spreadsheets. Takes the lock. False when the write failed; nothing changed then.
  bool RebuildChecksumsForRoot(const proto::id::RebuildChecksumsForRoot& request, Changes* changes);
  // Derives the "dirty/" and "dchunk/" markers and the checksum tree again from the stored objects
  // and cells, as a repaired store needs: a marker for each edited object and row, the clean ones
  // accounted, the service's marker sequences and root metadata dropped with the old records. An
  // object or a row that does not parse is removed, and counted in the log. Takes the lock for the
  // whole pass, which deletes every old record before it writes a new one, in batches of
  // PASS_BATCH_BYTES_. False when a write failed: the records are then partly derived, until the
  // pass runs again from its start (a repaired store keeps its mark for repair until it has).
  bool RebuildMarkersAndChecksums();

 private:
  // The two halves of Tombstone, under its lock and write state.
  bool TombstoneCellSections(const proto::id::GroupTombstone& tombstone, Changes* changes);
  // Deletes one candidate object when it belongs to the tombstoned group; appends its id to
  // `deleted` when it goes. False only for a failed write.
  bool TombstoneObject(const proto::id::GroupTombstone& tombstone, const Type& handler,
                       const Message& object, std::vector<std::string>* deleted, Index* index,
                       Changes* changes);

 public:
  // ---- Cell chunks. ----

  // Reads the chunk of a row; with `follow_temp_ids` also under the server ids that replaced a
  // temporary thread or row id. A value that does not parse is damage, reported as such, and not
  // found.
  bool ReadChunk(CellChunk* chunk, bool follow_temp_ids, const leveldb::Slice& thread_id,
                 const leveldb::Slice& row_id) const;
  // Inside a write: the chunk, its "dchunk/" marker, its row checksums while it is clean and has a
  // server row id, and its change entry.
  void WriteChunk(const std::string& thread_id, const std::string& row_id, CellChunk* chunk,
                  db::WriteBatch* batch, Changes* changes);

  // ---- Fragments. ----

  // Inside a write: each collection's record, its fragments put or deleted, and each fragment fed
  // to the search index. Always true.
  bool WriteFragmentCollections(
      const google::protobuf::RepeatedPtrField<proto::fragments::FragmentCollection>& collections,
      db::WriteBatch* batch);
  // Inside a write: deletes the stored fragments older than the collection's tombstone (all of
  // them, and its record, when it is deleted). The scan covers every key that begins with the
  // collection's prefix, so other collections whose ids begin the same are reached too.
  void DeleteStaleFragments(proto::fragments::FragmentCollection collection, db::WriteBatch* batch);
  // The live fragments under a key prefix, by whole key. Takes the lock. Always true.
  bool ReadFragmentsWithPrefix(const std::string& prefix,
                               std::map<std::string, proto::fragments::Fragment>* fragments);
  bool ReadFragments(std::map<std::string, proto::fragments::Fragment>* fragments);
  // Appends every stored collection record, then an empty one for each built-in collection that
  // none carries. Takes the lock. True when a record was stored.
  bool GetFragmentCollectionData(std::vector<proto::fragments::CollectionData>* out);

  // ---- Parcels. ----

  // The data record, with its type and key restored. False for a type without a letter.
  bool ReadParcel(Parcel_Type type, Parcel* parcel, const leveldb::Slice& key) const;
  bool ReadPendingParcel(Parcel_Type type, const leveldb::Slice& key, Message* out) const;
  // Inside a write: asks for the version unless a stored data parcel is at least as new.
  void ReferenceParcel(db::WriteBatch* batch, Parcel_Type type, const std::string& key,
                       const std::string& version);
  // Inside a write: releases a parcel; unless referenced again, it goes when the write ends.
  void DereferenceParcel(Parcel_Type type, const std::string& key);
  // Inside a write: deletes the released parcels and their download requests.
  void DeleteDereferencedParcels(db::WriteBatch* batch);
  // Inside a write: deletes the download requests of a parcel, all of them for an empty version,
  // else those that are not for a newer version.
  void DeleteParcelDownloads(db::WriteBatch* batch, Parcel_Type type, const std::string& key,
                             const std::string& version);
  // Takes the lock and references each parcel in one write.
  bool RequestParcels(const std::set<ParcelId>& parcels, const std::string& version);
  // Inside a write: queues a received parcel for further work. False when it is not newer than
  // the held or pending one.
  bool AddPendingParcel(const Parcel* parcel, db::WriteBatch* batch);
  // Takes the lock and turns the pending parcel of that version into data.
  bool FinishPendingParcel(const Parcel* parcel, Changes* changes);
  // The listings, in key order; each takes the lock. True when a record was found.
  bool GetParcelsToDownload(google::protobuf::RepeatedPtrField<Parcel>* out);
  bool GetPendingParcels(std::vector<Parcel>* out);
  bool GetResourceManifestParcels(std::vector<Parcel>* out);
  bool ReadParcelsWithPrefix(const std::string& prefix, std::vector<Parcel>* out);
  // Re-encodes every stored element resource manifest; those that no longer parse are deleted.
  bool MigrateResourceParcels();
  void MigrateResourceParcel(Parcel* parcel, const std::string& record_key, db::WriteBatch* batch);

  // ---- Editor updates. ----

  // Takes what the editor changed in a document into the store, under the lock for the whole
  // call, in one batch: each section is merged field by field into its stored copy, with every
  // field it touched marked dirty; cells are merged row by row into their chunks; and a personal
  // thread whose inbox position is over a day old is moved to now. With the rollout flag for
  // position paths, `section_ids` is the document's stored order, and the paths of the sent
  // sections and of the stored sections of the containers they touch are recomputed. A section
  // or cell that fails the merge's checks is logged and left out; the rest is written. True when
  // there was nothing to write; otherwise the write's result. `changes` is never null.
  bool UpdateFromEditor(const std::string& thread_id, const std::string& document_id,
                        const DocumentData& data, Changes* changes,
                        const std::vector<std::string>& section_ids,
                        const proto::rollouts::RolloutState& rollouts);
  // Merges the editor's copy `input` of a section (or cell) into `local`, the stored copy, or an
  // empty section when `exists` is false. Both are changed. The stored sequence survives unless
  // the editor's is newer or the stored copy came from the network; the fields that `input` sets
  // (id, sequence and local sequence aside) join `local`'s dirty list, and its message fields
  // replace `local`'s whole. False when there is nothing to write: a stored section of which only
  // those three fields were sent, or a result without dirty fields or whose id is not of a section
  // (of a cell, for `is_cell`). Pure apart from the clock and the log.
  static bool MergeEditorSections(const std::string& thread_id, const std::string& document_id,
                                  Section& input, Section& local, bool exists, bool is_cell);
  // Reads the stored sections that `section_ids` names into `stored` (an id that cannot be read
  // is logged and passed over), sets the position path of each of `sections`, and appends to
  // `sections` a position update for each stored section of a container that they touch.
  void AddPositionUpdates(const std::vector<std::string>& section_ids,
                          std::vector<std::shared_ptr<Section>>* sections,
                          std::vector<std::shared_ptr<Section>>* stored) const;
  // Merges the editor's cells of one row into the row's chunk, also where it knows a column or the
  // row by a temporary id; a named thread's rows are under its server id, whatever id the editor
  // gives. Appends the chunk to `chunks` when a cell changed. A refused cell leaves the chunk as it
  // was: a new one is not added, a stored one keeps its stored copy. Under the lock.
  void MergeEditorCellRow(const std::string& thread_id, const std::string& document_id,
                          const std::string& row_id, const std::vector<const Section*>& cells,
                          std::vector<std::shared_ptr<CellChunk>>* chunks);

  // ---- Local document snapshots. ----

  // Stores one snapshot of a document under the time of saving, with its metadata record and the
  // new total, evicting the oldest snapshots of any document in the same batch when the total
  // would exceed the budget. Holds the lock from the read of the total to the write, so that the
  // total stays the sum of the stored sizes. Records its outcome as a metric. False, writing
  // nothing, for a snapshot larger than the budget, a failed rebuild of a missing or damaged
  // total, or a failed write.
  bool SaveLocalDocumentSnapshot(const std::string& document_id,
                                 const LocalDocumentSnapshot& snapshot, std::string snapshot_ms,
                                 Changes* changes);
  // Appends every snapshot of the document to `out`, oldest first, each with its save time. No
  // lock.
  void GetLocalDocumentSnapshots(const std::string& document_id, LocalDocumentSnapshots* out) const;
  // Puts into `batch` the deletion of the oldest snapshots, and their metadata, until `total` fits
  // the budget or none is left; returns the total that remains. Reads only metadata records.
  std::uint64_t EvictLocalDocumentSnapshots(db::WriteBatch* batch, std::uint64_t total) const;
  // Rebuilds every metadata record and the total from the snapshot records themselves, and
  // writes them. `total` receives the sum, also on failure. False when the write failed.
  bool RebuildLocalDocumentSnapshotMetadata(std::uint64_t* total, Changes* changes);
  // Deletes every snapshot that has a metadata record, the record, and the total, so that the
  // next save accounts afresh for whatever remains. False when the write failed.
  bool DeleteLocalDocumentSnapshots();
  static std::string EncodeLocalDocumentSnapshotMetadata(const std::string& snapshot_key,
                                                         std::uint32_t size);

 private:
  // ---- Applying server payloads (the units). ----

  // The received objects by root id, each with its id, in payload order within a root.
  using RootGroups = std::multimap<std::string, std::pair<std::string, const Message*>>;

  // One unit per root, each object in a batch of its own; stops at the first failed write.
  // `written_kinds` gains the kinds written, for the post-write hooks that the caller runs.
  bool ApplyRootGroups(const RootGroups& roots, std::set<proto::id::Type>* written_kinds,
                       Changes* changes);

  // One received object, decided and written in a batch of its own. Under the lock, inside a
  // WriteState. `written_kinds` gains the object's kind when it is written.
  bool ApplyPayloadObject(const std::string& id, const Type& handler, const Message& object,
                          std::set<proto::id::Type>* written_kinds, Changes* changes);
  // One row of received cells merged into its stored chunk. Under the lock, inside a WriteState.
  bool ApplyCellSections(const std::string& thread_id, const std::string& document_id,
                         const std::string& spreadsheet_id, const std::string& row_id,
                         const std::vector<const Section*>& cells, Changes* changes);
  // The other units, each taking the lock. `stored_sections` remembers, across the entries of
  // one payload, which parent sections are stored.
  bool ApplyCellEntry(const Payload::DocumentCellSections& entry,
                      std::map<std::string, bool>* stored_sections, Changes* changes);
  bool ApplyFragmentCollections(
      const google::protobuf::RepeatedPtrField<proto::fragments::FragmentCollection>& collections,
      Changes* changes);
  bool ApplyParcels(const google::protobuf::RepeatedPtrField<Parcel>& parcels, Changes* changes);

  // ---- Cell row merge. ----

  // A received cell and the cell section it is folded into.
  using CellCallback = std::function<void(const Section& received, Section* cell)>;
  using ChunkCallback = std::function<void(CellChunk* chunk)>;

  // Folds the received cells of one row into the row's stored chunk, leaving every decision
  // about contents to the callbacks; writes nothing itself. The chunk is read for (thread, row),
  // following temporary ids only when asked; when that finds nothing and neither id is temporary,
  // under the ids that `id_map` gives them. A received cell is keyed by its column (CellColId),
  // the later of two of one column winning; a stored cell of that column, or of a column that
  // `id_map` maps to it either way, gets `on_existing`; each remaining column, in ascending
  // order, gets a new cell and `on_new`; then `on_chunk` runs once. A stored chunk of another row
  // (InitializeChunk refuses it) calls nothing. Under the lock, on the caller's thread.
  void MergeCellsIntoChunk(const std::string& thread_id, const std::string& document_id,
                           const std::string& container_id, const std::string& row_id,
                           const std::vector<const Section*>& cells,
                           const std::map<std::string, std::string>& id_map, bool follow_temp_ids,
                           const CellCallback& on_existing, const CellCallback& on_new,
                           const ChunkCallback& on_chunk);
  void MergeCellsIntoChunk(const std::string& thread_id, const std::string& document_id,
                           const std::string& container_id, const std::string& row_id,
                           const std::vector<const Section*>& cells, bool follow_temp_ids,
                           const CellCallback& on_existing, const CellCallback& on_new,
                           const ChunkCallback& on_chunk);

  // A point read of the store that, on the writing thread, sees the current write's batch, and
  // notes a read that failed there. False when the key holds nothing, or cannot be read.
  bool Get(const leveldb::Slice& key, std::string* value, bool fill_cache = true) const;
  // Applies a batch with the default options, and reports a failure as CheckWriteStatus does.
  // Inside a write whose read failed, refuses the batch instead, reported as a failed write whose
  // log line says that a read failed. True when written.
  bool Apply(db::WriteBatch* batch, Changes* changes);
  // Whether a read of the write in progress has failed, which refuses the write.
  bool ReadFailed() const;
  // For the writes that are applied in units (received payloads, save merges, tombstones), one
  // batch of the write in progress at a time. CommitWrite deletes the parcels that the unit
  // released, applies its batch and reports a failure; DiscardWrite gives the unit up. Either way
  // the batch and the released parcels are left empty for the next unit.
  bool CommitWrite(Changes* changes);
  void DiscardWrite();
  // Whether the objects of a write leave a save to schedule, and when.
  void ScheduleSave(bool all_minor, const std::set<std::string>& presence_ids);
  // The save merge's lookup of which objects awaiting a save mention which temporary ids, read
  // from the store, and kept in step with each object that a write puts while the merge lasts.
  std::unique_ptr<TempIdReferrers> ReadTempIdReferrers() const;
  void NoteTempIdReferrer(const std::string& id, const Message& object);

  db::DB* const db_;
  Checksum* const checksum_;
  LocalIndexes* const local_indexes_;
  Presence* const presence_;
  std::int64_t last_save_payloads_usec_ = 0;
  bool thumbnail_parcels_enabled_ = false;
  NetworkDelegate* network_delegate_ = nullptr;
  mutable Mutex lock_;
  // Set and cleared by the thread that holds the lock. Any thread may test the owner, and only the
  // owner goes on to read the write state, so that no other thread sees an unapplied batch or
  // touches a write state that is ending.
  std::atomic<WriteState*> write_state_ = nullptr;
  std::atomic<std::thread::id> write_owner_;
  // While a save merge takes in the service's names: which objects made here mention which
  // temporary ids, read at the first name given and kept up by every object written after it.
  bool looks_up_temp_id_referrers_ = false;
  std::unique_ptr<TempIdReferrers> temp_id_referrers_;
  std::string client_id_;
  std::int64_t client_sequence_ = 0;
  std::int64_t max_client_sequence_ = 0;
  const std::int64_t local_document_snapshot_budget_;
};

// ---- Which objects a write may take. ----

// Whether an object may be written at all, logging why not. Its id decides its key and the hooks
// that run on it, so a message of another kind's class than `handler`'s, a cell, or an id without
// a key form is refused. Every writer asks this before the object enters a batch.
bool AcceptsObject(const Type& handler, const google::protobuf::Message& object);

// ---- Dirty and pending field lists, for any stored message. ----

// pending := the ascending union of dirty and pending; dirty cleared.
void MoveDirtyToPending(google::protobuf::Message* message);
// False, changing nothing, when pending is empty; otherwise the reverse of the above.
bool MovePendingToDirty(google::protobuf::Message* message);
// Clears every field numbered 200 or above: those never leave this device.
void ClearLocalOnlyFields(google::protobuf::Message* message);

// ---- The objects of a root. ----

// The id prefixes that a root's objects of `kind` are stored under, for scans of the kind's keys:
// every id of a root begins with the root id's first three characters, and so does a section that
// the editor made after its "temp:C:". Other roots share them, so each object found must still
// name the root.
std::vector<std::string> RootObjectIdPrefixes(proto::id::Type kind, const std::string& root_id);

// ---- Fragments. ----

// The label under which the search index knows a stored fragment: the part of its key between
// "fragment/" and ">/", that is the collection id and its extra id. Empty for another key.
std::string FragmentLabel(const leveldb::Slice& key);

// ---- Cell chunks. ----

// Fills in a chunk's ids where they are empty, and gives it its row. False, with an error line,
// when the chunk is of another row (a temporary and a server row id are taken as the same row).
bool InitializeChunk(const std::string& document_id, const std::string& thread_id,
                     const std::string& container_id, const std::string& row_id, CellChunk* chunk);
// Replaces the chunk's temporary ids by server ids; when its key changes, deletes the old key and
// marker in the batch, and the caller writes the chunk anew. True when anything changed.
bool RekeyChunk(const std::string& document_id, const std::string& thread_id,
                const std::string& row_id, CellChunk* chunk, db::WriteBatch* batch);
// Every cell's section in order; a cell without one counts as an empty section.
bool AnyCellSection(const CellChunk& chunk,
                    const std::function<bool(const Section& section)>& predicate);
bool HasDirtyOrPendingCell(const CellChunk& chunk);
// From the section's two parents when it has exactly two, else from its id.
std::string CellRowId(const Section& section);
std::string CellColId(const Section& section);

// ---- Position paths. ----

// Sections by id, as the position work sees them: the stored copies, updated with what the
// editor sent, and the editor's new sections.
using SectionsById = std::map<std::string, Section*>;

// The path that orders a section within its document: the positions of its ancestors, outermost
// first, then its own, joined by "-". A section without parent ids has its own position as its
// path; ancestors missing from `by_id` are passed over, and the walk ends where it would come
// back to a section already on it. Empty for null.
std::string ComputePositionPath(const Section* section, const SectionsById& by_id);
bool IsContainerSectionType(proto::section::Section_Type type);
// The pure part of Storage::AddPositionUpdates, once the stored sections of the document are
// read: `stored` in the document's order, each under the id it was listed by.
void AppendPositionUpdates(
    const std::vector<std::pair<std::string, std::shared_ptr<Section>>>& stored,
    std::vector<std::shared_ptr<Section>>* sections);

}  // namespace syncer
