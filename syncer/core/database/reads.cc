// The reads that the handlers, the editor's loader, the loops and the host make through the
// database, and the writes and parcel listings that pass straight to the storage. Each fixes
// which storage or index call answers a question, and with which options.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "proto/api.pb.h"
#include "proto/fragments.pb.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/checksum/checksum.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/index.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// Turns each question into calls on the storage, the stored index, the in-memory indexes or the
// checksum object, and keeps no state of its own between calls. Results go into objects that the
// caller passes in, and the returned bool, where there is one, tells whether they may be used.
// Most methods forward a single call; the cell, index, fragment-count and dirty checks combine
// several or reduce what they read to a plain answer.
constexpr char FRAGMENT_PREFIX_[] = "fragment/";

// An empty message of one of the kinds that HasObject answers for, or null.
std::unique_ptr<google::protobuf::Message> NewObjectOfKind(proto::id::Type kind) {
  // The message's class has to match the kind in the id, since the storage fills it. A kind
  // without a case here makes HasObject answer false, even for an object that is stored.
  switch (kind) {
    case proto::id::THREAD:
      return std::make_unique<Thread>();
    case proto::id::FOLDER:
      return std::make_unique<Folder>();
    case proto::id::USER:
      return std::make_unique<User>();
    case proto::id::MESSAGE:
      return std::make_unique<Message>();
    case proto::id::SECTION:
      return std::make_unique<Section>();
    case proto::id::CONTACT:
      return std::make_unique<Contact>();
    default:
      return nullptr;
  }
}

}  // namespace

// The caller chooses whether temporary ids are followed; the cell reads below always follow them.
bool Database::LoadObject(const std::string& id, google::protobuf::Message* message,
                          bool follow_temp_ids) const {
  return storage_->Read(id, message, follow_temp_ids);
}

bool Database::HasObject(const std::string& id, bool follow_temp_ids) const {
  const std::unique_ptr<google::protobuf::Message> object = NewObjectOfKind(ID::Type(id));
  if (!object) {
    LOG(ERROR) << "Type is not included.";
    return false;
  }
  // The object is read into a throwaway message, and only the outcome of the read is kept.
  return storage_->Read(id, object.get(), follow_temp_ids);
}

// A cell section is found through its row, not read under its own id. For a cell in row R and
// column C, R is loaded to learn its thread T, the chunk of T and R is read, and the cell whose
// column is C is copied out.
bool Database::LoadCellSection(const std::string& id, Section* section) const {
  if (ID::Type(id) != proto::id::CELL_SECTION) {
    LOG(WARN) << "Invalid cell section id: " << id;
    return false;
  }
  const std::string row_id = ID::GetRowId(id);
  const std::string column_id = ID::GetColId(id);
  // The row comes first because the chunk read needs a thread id, which is taken from the row's
  // section.
  const std::optional<Section> row = storage_->Load<Section>(row_id, /*follow_temp_ids=*/true);
  if (!row) return false;
  CellChunk chunk;
  if (!storage_->ReadChunk(&chunk, /*follow_temp_ids=*/true, row->thread_id(), row_id)) {
    return false;
  }
  for (const CellChunk::Row& chunk_row : chunk.rows()) {
    for (const CellChunk::Cell& cell : chunk_row.cells()) {
      if (cell.col_id() != column_id) continue;
      *section = cell.cell_section();
      return true;
    }
  }
  // No cell has this column: `section` is left as the caller passed it.
  return false;
}

bool Database::LoadCellChunk(const std::string& thread_id, const std::string& row_id,
                             CellChunk* chunk) const {
  return storage_->ReadChunk(chunk, /*follow_temp_ids=*/true, thread_id, row_id);
}

// The in-memory indexes are asked first; the stored index is read only when they do not answer for
// this id. Nothing is returned, so a caller sees just the ids.
void Database::LoadIndex(const std::string& index_id, std::vector<std::string>* ids) const {
  if (!local_indexes_->GetIndex(index_id, ids)) index_->Read(index_id, ids);
}

// Goes straight to the stored index, without asking the in-memory ones as LoadIndex does.
void Database::LoadIndexWithSortValues(
    const std::string& index_id, std::vector<std::pair<std::string, std::string>>* entries) const {
  index_->ReadWithSortValues(index_id, entries);
}

bool Database::LoadParcel(Parcel_Type type, const std::string& key, Parcel* parcel) const {
  return storage_->ReadParcel(type, parcel, key);
}

bool Database::ReadFragments(std::map<std::string, proto::fragments::Fragment>* fragments) const {
  return storage_->ReadFragmentsWithPrefix(FRAGMENT_PREFIX_, fragments);
}

// Loads the matching fragments and counts their distinct keys, so the cost grows with their number
// and size. An empty collection id leaves the bare prefix and counts every fragment that
// ReadFragments would give.
int Database::CountFragments(const std::string& collection_id) const {
  std::map<std::string, proto::fragments::Fragment> fragments;
  storage_->ReadFragmentsWithPrefix(FRAGMENT_PREFIX_ + collection_id, &fragments);
  return static_cast<int>(fragments.size());
}

bool Database::IsDirty() const {
  bool seen = false;
  // The callback returns nothing and so cannot end the scan early; it only notes that something
  // was visited.
  storage_->ForEachDirtyId(nullptr, [&](const leveldb::Slice&) { seen = true; });
  if (seen) return true;
  // Edited chunks are tracked apart from edited ids, so a store with no dirty id may still hold
  // unsaved cells.
  storage_->ForEachDirtyChunk(nullptr,
                              [&](const leveldb::Slice&, const leveldb::Slice&) { seen = true; });
  return seen;
}

bool Database::VerifyChecksums(std::uint64_t* compound, std::string id_prefix) {
  return checksum_->Verify(*storage_, compound, std::move(id_prefix));
}

bool Database::Write(const google::protobuf::Message& object, Changes* changes) {
  return storage_->Write(object, changes);
}

bool Database::Write(const std::vector<const google::protobuf::Message*>& objects,
                     Changes* changes) {
  return storage_->Write(objects, changes);
}

bool Database::ResetPendingObjects(Changes* changes) {
  return storage_->ResetPendingObjects(changes);
}

// The storage writes into the request's own parcel list, so the request needs no copying
// afterwards.
bool Database::GetParcelsToDownload(proto::api::GetParcelsRequest* request) {
  return storage_->GetParcelsToDownload(request->mutable_parcels());
}

bool Database::GetPendingParcels(std::vector<Parcel>* parcels) {
  return storage_->GetPendingParcels(parcels);
}

bool Database::GetResourceManifestParcels(std::vector<Parcel>* parcels) {
  return storage_->GetResourceManifestParcels(parcels);
}

bool Database::FinishPendingParcel(const Parcel& parcel, Changes* changes) {
  return storage_->FinishPendingParcel(&parcel, changes);
}

}  // namespace syncer
