// The stand-in service's replica of one user's workspace: every object it holds, each with the
// sequence of its last change and its part checksum, and the checksum of every root.
//
// One counter orders everything: each change takes the next sequence, and the partial checkpoint
// is the last sequence handed out, so "what changed since" is "what has a higher sequence".
// The service names what clients create: a real id has 11 characters, "A" at index 3, the kind
// at index 4, and the first three characters of its root's id. A creation that comes again under
// the same temporary id is the same object.
//
// Not thread-safe: the service holds its lock around every call.

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "proto/api.pb.h"
#include "proto/syncer.pb.h"
#include "tests/standin/objects.h"

namespace standin {

class World {
 public:
  // `clock` gives the service's time in microseconds; unset, it is the wall clock.
  explicit World(std::function<std::int64_t()> clock = {});

  // Takes the objects as the service's own (a test's seed, another user's edit). An object
  // without an id is given one. Returns their ids, in payload order.
  std::vector<std::string> Put(const syncer::Payload& objects);
  // Takes the objects as Put does, but as old history that no partial lists and no frame carries:
  // a client gets them in `bulk`, as the service holds them. Returns their ids.
  std::vector<std::string> PutHistory(const syncer::Payload& objects, syncer::Payload* bulk);
  // Applies a save: creates what has a temporary id, and takes the fields that the client marked
  // as changed of what exists. `answer` gets every object and cell of the request as stored now,
  // a creation with its temporary id beside its real one, and each thread whose inbox summary
  // the service changed for it.
  void Save(const proto::api::SavePayloadsRequest& request, syncer::Payload* answer);
  // What changed after the checkpoint `since` (everything with 0), the new checkpoint, and the
  // checksum of every root that the answer touches. With a `page_size`, the changes come in pages
  // of that many, oldest first: `page` 0 is the first, the checkpoint is that of the page's last
  // change, and `more_data` says whether another page follows.
  void Changes(std::int64_t since, proto::api::SyncerResponse* response, int page = 0,
               int page_size = 0) const;

  // The answer to "checksum-filter": the roots whose checksum the client has wrong, or lacks, to
  // sync; those it holds and the service does not, to destroy; and the service's compound. The
  // service issues no filter base, so it knows none that a request names.
  void CompareChecksums(const proto::api::ChecksumRequest& request,
                        proto::api::SyncerResponse* response) const;
  // Everything under the root, with its checksum and the service's compound.
  void AddRoot(const std::string& root_id, proto::api::SyncerResponse* response) const;
  // The XOR of every root's checksum.
  std::uint64_t CompoundChecksum() const;

  // The frames that a websocket would have carried since the last call, oldest first: one for
  // each Put and each save that changed anything. Each is a serialized SyncerResponse.
  std::vector<std::string> TakeFrames();

  // Null when the service holds no such object.
  const Object* Find(std::string_view id) const;
  // The messages of a thread, oldest first.
  std::vector<syncer::Message> Messages(std::string_view thread_id) const;
  // The real id that the service gave a temporary one.
  std::optional<std::string> RealId(std::string_view temp_id) const;
  // The XOR of the part checksums of the root's objects and cells; 0 for an unknown root.
  std::uint64_t RootChecksum(std::string_view root_id) const;
  std::int64_t sequence() const { return sequence_; }
  std::size_t size() const { return objects_.size(); }
  // The service's time, never twice the same.
  std::int64_t NowUsec();

 private:
  struct Stored {
    proto::id::Type kind;
    std::string root;
    std::uint64_t part_checksum = 0;
    std::unique_ptr<Object> object;
  };
  struct StoredCell {
    std::string document_id;
    syncer::Section cell;
  };
  // What took a sequence: an object, or a cell of a thread.
  struct Change {
    std::string thread_id;  // Empty for an object.
    std::string id;
  };

  // Gives every creation of a save its real id before any of them is stored, so that what refers
  // to an object made in the same save gets the real id, whatever the order of the lists.
  void NameCreations(const syncer::Payload& payload);
  // A new real id for the object, under its root.
  std::string NewId(proto::id::Type kind, const Object& object);
  // What the service keeps of an object that a client sent: no edit marks, no local fields, and
  // no temporary ids where it knows the real ones.
  std::unique_ptr<Object> Clean(const Object& sent) const;
  // Takes the next sequence and the checksum, and counts the object in its root. False when the
  // object has not changed.
  bool Store(proto::id::Type kind, std::unique_ptr<Object> object);
  // One object of a save; returns its real id.
  std::string SaveObject(proto::id::Type kind, const Object& sent);
  // The service keeps each thread's inbox summary itself: a document's title becomes its thread's
  // title in the inbox. Returns the thread's id when that changed the thread.
  std::optional<std::string> TitleInInbox(const syncer::Document& document);
  void SaveCells(const syncer::Payload::DocumentCellSections& sent,
                 syncer::Payload::DocumentCellSections* answer);
  void AddFrame(const syncer::Payload& objects);
  void AddRootChecksums(const std::set<std::string>& roots,
                        proto::api::SyncerResponse* response) const;
  // A copy for a client: a thread carries the service's checksum of its root.
  void CopyOut(const Stored& stored, syncer::Payload* payload) const;

  const std::function<std::int64_t()> clock_;
  std::int64_t sequence_ = 0;
  std::int64_t last_usec_ = 0;
  std::uint64_t next_serial_ = 1;
  std::uint64_t next_root_ = 0;
  std::map<std::string, Stored, std::less<>> objects_;
  // Cells by their thread's id, then their own.
  std::map<std::string, std::map<std::string, StoredCell>, std::less<>> cells_;
  // The latest change of each object and cell, by its sequence.
  std::map<std::int64_t, Change> changes_;
  std::map<std::string, std::uint64_t, std::less<>> root_checksums_;
  std::map<std::string, std::string, std::less<>> real_ids_;
  std::vector<std::string> frames_;
};

}  // namespace standin
