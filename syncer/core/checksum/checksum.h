// The checksum tree, and what the engine knows of each root's standing with the service.
//
// The service gives every object a 64-bit part checksum. Beside the objects the store keeps XOR
// aggregates of them (their keys are in model/keys.h), so that a few numbers tell the service what
// the replica holds and lead to the objects that differ:
//
//   object  the part checksum of the copy last accounted
//   group   the XOR of a root's objects of one kind; for CELL_SECTION, of the root's row entries
//   root    the XOR of the root's groups, with the root object's deleted and is_guest flags
//   row     per spreadsheet row, the XOR of its cells, kept in buckets of rows that share a prefix
//
// Hashes combine by XOR and an absent record counts as 0. A group's sequence never goes down while
// the record exists.
//
// Beside the tree it keeps per-root markers: "fresh" (changed since the last full match), "safe"
// (matched the service at least once; mirrored in memory), "opened" (opened in the editor once),
// the roots that the service asked to destroy (memory only), and the marker sequences and root
// metadata that the service reports per group and expects back.
//
// Threads. The maintenance operations (Update, UpdateCellChunk, Tombstone, TombstoneCellChunks),
// UpdateGroupMarkers and RebuildRootChecksums take none of this class's locks: the caller holds
// the storage lock, so that no two of them interleave and no group record is rewritten under a
// concurrent hash change. Everything else may be called from any thread. The checksummed and
// destroyed sets have a lock each; the two are never held together, nor across a store read or
// write, and may be taken while the storage lock is held.
//
// Ownership. The store handle is borrowed and must outlive this object; so must the network
// delegate, which may be null.
//
// Failure. Nothing here aborts on what the store, the service or the editor hands it: an object or
// chunk that breaks a precondition is logged and skipped, a record that does not parse is used as
// far as it was read, and a record that cannot be read counts as absent. A failed write of its own
// is logged as "DB write error: ...", recorded as the metric "leveldb_write_error" and flagged in
// the change set, and the call answers false.

#pragma once

#include <google/protobuf/message.h>
#include <google/protobuf/repeated_ptr_field.h>
#include <leveldb/status.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "proto/id.pb.h"
#include "syncer/core/base/mutex.h"

namespace proto::api {
class ChecksumRequest;
class ObjectRequest;
class RootData;
class RootProbe;
class SyncerResponse;
}  // namespace proto::api

namespace syncer {

namespace db {
class DB;
class ReadOptions;
class WriteBatch;
}  // namespace db
class CellChunk;
class Changes;
class NetworkDelegate;
class StoreReader;
class Type;

class Checksum {
 public:
  using Message = google::protobuf::Message;
  using RootIds = google::protobuf::RepeatedPtrField<std::string>;

  explicit Checksum(db::DB* db);
  Checksum(const Checksum&) = delete;
  Checksum& operator=(const Checksum&) = delete;

  // Borrowed; null turns the metric off. Any thread.
  void set_network_delegate(NetworkDelegate* delegate) { network_delegate_ = delegate; }

  // Keeping the tree in step with the objects. Each reads the records it needs through `batch`,
  // so that two objects of one root in one write both count, and adds its puts and deletes to
  // `batch`; nothing changes unless the caller writes it. Caller holds the storage lock.

  // Accounts one clean copy of an object: its object, group and root records, and the root's
  // fresh marker. An object with a temporary or empty id, an empty root id or sequence 0 is logged
  // and left out.
  void Update(db::WriteBatch* batch, const Type& type, const Message& object);
  // Accounts one clean chunk, that is one row: its bucket entry, the thread's CELL_SECTION group
  // and its root record. Cells with temporary section ids do not count.
  void UpdateCellChunk(db::WriteBatch* batch, const CellChunk& chunk);
  // Takes an object out of the tree. False when its object, group or root record is missing; the
  // batch may then hold part of the removal, and the caller discards it.
  bool Tombstone(db::WriteBatch* batch, const Type& type, const Message& object);
  // Removes a thread's row buckets and their share of its CELL_SECTION group and root record, a
  // pass at a time: `*more` tells that buckets remain for a further call with a fresh batch.
  // `row_ids` receives the rows whose entries were removed. False for an empty id, or when the
  // group or root record is missing.
  bool TombstoneCellChunks(db::WriteBatch* batch, const std::string& root_id,
                           std::set<std::string>* row_ids, bool* more);

  // Root markers.

  // Marks a root as matched with the service, with a write of its own. False, and no change, for
  // a temporary id or a failed write.
  bool MarkRootIdChecksummed(const std::string& root_id);
  // The same into the caller's batch; the root counts as checksummed from now on, even before the
  // batch is written. A temporary id adds nothing.
  void MarkRootIdChecksummed(const std::string& root_id, db::WriteBatch* batch);
  // After a full match: every fresh root becomes safe, in one write. False when it fails.
  bool MarkFreshRootIdsChecksummed(Changes* changes);
  bool IsRootIdChecksummed(const std::string& root_id) const;
  // Adds the stored safe markers to the roots known as checksummed. Always true.
  bool LoadChecksummedRootIds();

  bool IsRootIdOpened(const std::string& root_id) const;
  // False when the write fails.
  bool MarkRootIdOpened(const std::string& root_id);

  // The roots that the service asked to destroy and has not asked to sync since.
  void AddDestroyedRootIds(const RootIds& root_ids);
  void RemoveDestroyedRootIds(const RootIds& root_ids);
  bool IsRootIdDestroyed(const std::string& root_id) const;

  // Stores the marker sequences that the service reports for a root's groups, each with the index
  // of the root metadata current when it was given, and drops metadata that no group refers to.
  // Hashes and sequences stay. Writes its own batch, and rewrites whole group records, so the
  // caller holds the storage lock. True when there is nothing to store; false, with nothing
  // written, for a report that carries both kinds of marker, or when the write fails.
  bool UpdateGroupMarkers(const proto::api::RootData& root_data, Changes* changes);

  // ---- Requests. ----
  //
  // Only reads: scans over many records go through a snapshot of their own, point reads see the
  // current state, and a record that cannot be read counts as absent. Any thread.

  using RootCallback = std::function<void(const std::string& root_id, std::uint64_t hash)>;
  using DirtyRootIds = std::set<std::string>;

  // Every stored root that takes part in the comparison, in key order: guest roots and the roots
  // asked to be destroyed are left out, deleted ones are not.
  void ForEachRootChecksum(const RootCallback& callback) const;
  // A full request: one root data per visited root with its hash, and never_matched for a thread
  // that has not matched the service yet. No group data.
  void FillChecksumRequest(proto::api::ChecksumRequest* request) const;
  // The XOR of the hashes that ForEachRootChecksum visits; 0 for none.
  std::uint64_t ComputeCompoundChecksum() const;
  // The stored root hash, 0 when there is none.
  std::uint64_t GetRootChecksum(const std::string& root_id) const;
  // A partial request for the roots that the response names, in its order, with their groups;
  // markers and root metadata only for roots of the kinds it asks objects of. A root without a
  // record is sent with checksum 0 and no groups.
  void FillPartialChecksumRequest(proto::api::ChecksumRequest* request,
                                  const proto::api::SyncerResponse& response) const;
  // Appends the root's stored groups, read with `options` (which the caller binds to a
  // snapshot); with markers, also the marker sequences and, from the group of the root's own
  // kind, the root metadata, which replaces what the root data held.
  void AddGroupData(const std::string& root_id, bool with_markers, const db::ReadOptions& options,
                    proto::api::RootData* root_data) const;
  // The same for a single-object load, always with markers.
  void AddGroupData(const std::string& root_id, const db::ReadOptions& options,
                    proto::api::ObjectRequest* request) const;
  // Whether the service's root checksum is the stored one. Otherwise `reason` becomes "failed"
  // for a root without a record, or "dirty" for a root with local edits, and stays as it was for
  // any other mismatch. The dirty roots are scanned once per pass: the first mismatch makes
  // `*dirty_root_ids`, which the caller keeps for the pass's other probes and then frees.
  bool CheckRootProbe(const StoreReader* storage, const proto::api::RootProbe& probe,
                      std::string* reason, std::unique_ptr<DirtyRootIds>* dirty_root_ids) const;
  // Sets checksums[id] to the stored object hash of each id that has one; cells are left out.
  void GetObjectChecksums(const std::vector<std::string>& ids,
                          std::map<std::string, std::uint64_t>* checksums) const;

  // ---- Verification and rebuild. ----

  // Recomputes every checksum record from the objects and cells that `storage` holds, compares
  // them with the stored records and logs each difference; true when there is none. `prefix`
  // limits the run to object ids, and record keys after their family's prefix, that begin with
  // it. `compound`, when given, receives the XOR of the stored root hashes that were compared.
  // The objects are read through another snapshot than the records, so a concurrent write shows
  // up as differences. Takes no lock; any thread.
  bool Verify(const StoreReader& storage, std::uint64_t* compound, std::string prefix) const;
  // Rewrites a root's records from the part checksums of its objects and the checksums of its
  // rows, in one write: each object's record, each row's bucket entry (its sequence kept), the
  // groups of `kinds` and of the kinds met (markers and metadata dropped when asked), the root
  // (its deleted and guest flags kept) and its fresh marker. The caller holds the storage lock.
  // False when the write failed; nothing changed then.
  bool RebuildRootChecksums(const std::string& root_id, std::set<proto::id::Type> kinds,
                            const std::map<std::string, std::uint64_t>& part_checksums,
                            const std::map<std::string, std::uint64_t>& row_checksums,
                            bool clear_marker_sequences, Changes* changes);
  // Sets the request's id and adds the group data of the object's root, with markers, from one
  // snapshot.
  void FillObjectRequest(const std::string& id, proto::api::ObjectRequest* request) const;

 private:
  // Moves a group's hash by `delta` and raises its sequence; with `clear_markers` drops the
  // markers that the service gave for it.
  void UpdateGroupChecksum(db::WriteBatch* batch, const std::string& root_id, proto::id::Type kind,
                           std::uint64_t delta, std::int64_t sequence, bool clear_markers);
  // Reports a failed write of this class's own; true when `status` is OK.
  bool CheckWriteStatus(const leveldb::Status& status, Changes* changes) const;

  db::DB* const db_;

  mutable Mutex destroyed_lock_;
  std::set<std::string> destroyed_root_ids_;

  mutable Mutex checksummed_lock_;
  std::set<std::string> checksummed_root_ids_;

  std::atomic<NetworkDelegate*> network_delegate_ = nullptr;
};

}  // namespace syncer
