// The editor data loader's order of a load and its primitive loads: objects, indexes, folder
// entries, thumbnails, parcels, cells. The screens built on them are in js_syncer_bulk_loads.cc.

#include "syncer/app/services/js_syncer_loader.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "syncer/core/base/clock.h"
#include "syncer/core/base/id.h"
#include "syncer/core/base/log.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/editor.h"
#include "syncer/core/model/index.h"
#include "syncer/core/model/payload.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// How many entries of an index have their objects loaded with it.
constexpr int FOLDER_GRID_TARGETS_ = LoadData::FOLDER_GRID_INITIAL_CHUNK_SIZE;
constexpr int SIGNALS_ = LoadData::SIGNALS_INITIAL_CHUNK_SIZE;
// Entries past such a cap are still listed in the index, only without their objects.
constexpr int SHARED_FOLDERS_ = 8;
constexpr int COMPANY_MEMBERS_ = 100;

// The thread lists that carry their sort values to the editor.
bool IsSortedThreadIndex(std::string_view name) {
  static constexpr std::string_view SORTED_[] = {
      "Thread/all",          "Thread/created",         "Thread/private",
      "Thread/messages/all", "Thread/messages/unread", "Thread/unread",
      "Thread/channel/all",  "Thread/shared"};
  for (const std::string_view sorted : SORTED_) {
    if (name == sorted) return true;
  }
  // A prefix test, since each workgroup has a list of its own, named with its id.
  return name.starts_with("Thread/workgroup");
}

// The longest value, the smallest int64, takes 20 characters, so 24 are enough and to_chars cannot
// run out of room.
std::string DecimalText(std::int64_t value) {
  char text[24];
  const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
  return std::string(text, end);
}

}  // namespace

// The caches of loaded objects and indexes hold pointers into `response`, so it must not be
// cleared or replaced while the loader is in use.
JsSyncerLoader::JsSyncerLoader(Database* db, Metrics* metrics, const LoadData_Request* request,
                               LoadData_Response* response)
    : db_(db), metrics_(metrics), request_(request), response_(response) {}

// Bulk loads go first. What they load is remembered, so an id that the request also names is then
// answered from the cache, ahead of the mobile limits.
void JsSyncerLoader::Load() {
  for (const LoadData_Request_BulkLoad& bulk_load : request_->bulk_loads()) LoadBulk(bulk_load);
  for (const std::string& id : request_->object_ids()) LoadObject(id, /*counted=*/true);
  for (const std::string& name : request_->index_ids()) LoadIndex(name, /*all_targets=*/false);
  for (const std::string& id : request_->fragment_collection_ids()) LoadFragmentCollection(id);

  // Collected only now, because the loads above are what fill thumbnail_keys_ and manifest_keys_.
  // LoadParcel adds its own misses, and one call then asks for them together.
  MissingParcels missing;
  CollectMissingParcels(&missing);
  for (const Parcel& parcel : request_->parcels()) LoadParcel(parcel, &missing);
  if (!missing.empty()) db_->storage()->RequestParcels(missing, "0");

  for (const LoadData_Request_CellSectionLoad& load : request_->cell_section_loads()) {
    LoadCellSections(load.document_id(), load.thread_id(), load.spreadsheet_id(),
                     {load.row_ids().begin(), load.row_ids().end()},
                     {load.col_ids().begin(), load.col_ids().end()});
  }
}

// `counted` marks loads that use up the mobile limits; others pass whatever the limits say. The
// result belongs to the response. It is null for a cell, a deferred id or an id without a payload
// object, and an empty object when the read failed.
google::protobuf::Message* JsSyncerLoader::LoadObject(const std::string& id, bool counted) {
  if (ID::Type(id) == proto::id::CELL_SECTION) {
    LOG(WARN) << "Cell " << id << " should not be loaded directly.";
    return nullptr;
  }
  // Null results are remembered too, so an id that gave no object is not tried again.
  if (const auto loaded = loaded_objects_.find(id); loaded != loaded_objects_.end()) {
    return loaded->second;
  }
  // Tested before the load and not against the coming object's size: the object that crosses the
  // byte limit is still delivered, and the next counted one is deferred.
  if (counted && request_->mobile() &&
      (object_count_ >= MOBILE_OBJECT_LIMIT_ || object_bytes_ >= MOBILE_BYTE_LIMIT_)) {
    // Not entered in loaded_objects_, so an uncounted load of the same id can still deliver it in
    // this response.
    response_->mutable_followup_request()->add_object_ids(id);
    return nullptr;
  }

  google::protobuf::Message* object = AddPayloadObject(response_->mutable_objects(), id);
  // The object is read straight into its place in the response. After a failed read it is emptied
  // but stays there, so callers may get an object with no fields set.
  if (object == nullptr || !db_->LoadObject(id, object, /*follow_temp_ids=*/true)) {
    LOG(WARN) << "Requested object " << id << " was not found.";
    if (object != nullptr) object->Clear();
  }
  // These never reach the editor with a section.
  if (object != nullptr && object->GetDescriptor() == Section::descriptor()) {
    auto* section = static_cast<Section*>(object);
    section->clear_root_id();
    section->clear_part_checksum();
    section->clear_modality();
    section->clear_is_guest();
  }
  loaded_objects_.emplace(id, object);
  if (counted) {
    ++object_count_;
    // Measured after the section fields are cleared, so the limit applies to what is sent.
    if (object != nullptr) object_bytes_ += static_cast<int>(object->ByteSizeLong());
  }
  return object;
}

// Returns the index held by the response, or null for sections that may not be shown.
// `all_targets` matters for "FolderObject/folder/" names only, and only on the first load of a
// name.
LoadData_Response_Index* JsSyncerLoader::LoadIndex(const std::string& name, bool all_targets) {
  if (const auto loaded = loaded_indexes_.find(name); loaded != loaded_indexes_.end()) {
    return loaded->second;
  }
  constexpr std::string_view SECTION_PREFIX = "Section/";
  // For "Section/D1" the document D1 is checked. A refusal is not remembered, so each further call
  // checks again.
  if (name.starts_with(SECTION_PREFIX) && !MaySeeSections(name.substr(SECTION_PREFIX.size()))) {
    return nullptr;
  }
  LoadData_Response_Index* index = response_->add_indexes();
  index->set_name(name);
  LoadIndexEntries(name, index);
  // The pointer stays good while more indexes are added, since a repeated message field keeps its
  // elements in place.
  loaded_indexes_.emplace(name, index);
  LoadIndexTargets(name, *index, all_targets);
  return index;
}

// A document's sections are shown once its thread agrees with the service, or when there is no
// service copy to wait for: a new thread, or one that the user reaches as a guest.
bool JsSyncerLoader::MaySeeSections(const std::string& document_id) const {
  // Both lookups here go to the storage directly, so the check adds nothing to the response.
  const std::optional<Document> document =
      db_->storage()->Load<Document>(document_id, /*follow_temp_ids=*/true);
  if (!document) return false;
  const std::string& thread_id = document->thread_id();
  if (ID::IsTempId(thread_id)) return true;
  const std::optional<Thread> thread =
      db_->storage()->Load<Thread>(thread_id, /*follow_temp_ids=*/false);
  // A thread that is not stored hides the sections as well.
  return thread && (thread->is_guest() || db_->IsRootIdChecksummed(thread_id));
}

// Sorted thread lists carry an id and a sort value per entry; other indexes carry ids alone.
void JsSyncerLoader::LoadIndexEntries(const std::string& name,
                                      LoadData_Response_Index* index) const {
  if (IsSortedThreadIndex(name)) {
    std::vector<std::pair<std::string, std::string>> entries;
    db_->LoadIndexWithSortValues(name, &entries);
    index->set_numeric(true);
    for (const auto& [id, sort_value] : entries) {
      LoadData_Response_Index_Entry* entry = index->add_entries();
      entry->set_object_id(id);
      // The stored value is encoded for descending order. It is decoded here and sent as a signed
      // decimal.
      entry->set_sort_value(DecimalText(
          static_cast<std::int64_t>(DecodeIndexValue(sort_value, /*descending=*/true))));
    }
    return;
  }
  std::vector<std::string> ids;
  db_->LoadIndex(name, &ids);
  for (const std::string& id : ids) index->add_entries()->set_object_id(id);
}

// Chooses by the index's name which objects travel with it. A name that matches no branch sends
// its entries only.
void JsSyncerLoader::LoadIndexTargets(const std::string& name, const LoadData_Response_Index& index,
                                      bool all_targets) {
  const auto& entries = index.entries();
  // The objects of the first `count` entries, or of all of them.
  const auto load_first = [&](int count) {
    for (int i = 0; i < entries.size() && i < count; ++i) LoadObject(entries[i].object_id(), false);
  };

  if (name.starts_with("FolderObject/folder/")) {
    for (int i = 0; i < entries.size(); ++i) {
      const std::string& id = entries[i].object_id();
      if (!all_targets) {
        // The first entries are followed to their objects, with thumbnails for threads; the rest
        // bring only the entry itself, so a large folder stays cheap to open.
        if (i < FOLDER_GRID_TARGETS_) {
          LoadFolderObject(id);
        } else {
          LoadObject(id, false);
        }
        continue;
      }
      // The entry is loaded even when its target is a contact; only the contact is left out.
      const FolderObject* entry = LoadAs<FolderObject>(id);
      if (entry != nullptr && entry->has_object_id() &&
          entry->object_type() != proto::folders::FolderObjectEnum::CONTACT) {
        LoadObject(entry->object_id(), false);
      }
    }
  } else if (name == "UserRequest/all") {
    load_first(entries.size());
  } else if (name == "Signal/all") {
    load_first(SIGNALS_);
  } else if (name.starts_with("ThreadMember/")) {
    for (const LoadData_Response_Index_Entry& entry : entries) {
      const ThreadMember* member = LoadAs<ThreadMember>(entry.object_id());
      // The user's own membership is sent, but not the user object.
      if (member == nullptr || member->user_id() == db_->user_id()) continue;
      // A user with an affinity is already in the editor's list of people.
      const std::optional<double> affinity = db_->autocomplete()->GetAffinity(member->user_id());
      // An affinity of exactly zero counts as none, so that user is loaded.
      if (!affinity || *affinity == 0.0) LoadObject(member->user_id(), false);
    }
  } else if (name == "Workgroup/all") {
    for (const LoadData_Response_Index_Entry& entry : entries) {
      const Workgroup* workgroup = LoadAs<Workgroup>(entry.object_id());
      if (workgroup != nullptr && workgroup->has_folder_id()) {
        LoadObject(workgroup->folder_id(), false);
      }
    }
  } else if (name == "Folder/standard/shared") {
    load_first(SHARED_FOLDERS_);
  } else if (name.starts_with("CompanyMember/")) {
    load_first(COMPANY_MEMBERS_);
  }
}

// A thread brings its document and thumbnail along; any other object is loaded plainly.
void JsSyncerLoader::LoadFolderObject(const std::string& folder_object_id) {
  const FolderObject* entry = LoadAs<FolderObject>(folder_object_id);
  if (entry == nullptr || !entry->has_object_id()) return;
  if (ID::Type(entry->object_id()) == proto::id::THREAD) {
    LoadThreadThumbnail(entry->object_id());
  } else {
    LoadObject(entry->object_id(), false);
  }
}

void JsSyncerLoader::LoadThreadThumbnail(const std::string& thread_id) {
  const Thread* thread = LoadAs<Thread>(thread_id);
  if (thread == nullptr || !thread->has_document_id()) return;
  const std::string& document_id = thread->document_id();
  LoadObject(document_id, false);
  Parcel* parcel = response_->add_parcels();
  if (db_->storage()->ReadParcel(Parcel::THUMBNAIL, parcel, document_id)) return;
  // The empty parcel stays in the response. A document with a temporary id is not queued, as the
  // service does not know that id yet.
  parcel->Clear();
  if (!ID::IsTempId(document_id)) thumbnail_keys_.push_back(document_id);
}

void JsSyncerLoader::LoadParcel(const Parcel& requested, MissingParcels* missing) {
  Parcel* parcel = response_->add_parcels();
  if (db_->LoadParcel(requested.type(), requested.key(), parcel)) {
    Editor::ConvertParcelForJs(parcel);
    return;
  }
  parcel->Clear();
  // A parcel of an object that the service has not named yet cannot be asked for.
  if (ID::IsTempId(requested.key())) return;
  // Takes back the parcel added at the top, which is still the last one. The response then has no
  // entry for the key, unlike the temporary id above, which leaves an empty parcel.
  response_->mutable_parcels()->RemoveLast();
  missing->emplace(requested.type(), requested.key());
}

void JsSyncerLoader::CollectMissingParcels(MissingParcels* missing) const {
  for (const std::string& key : thumbnail_keys_) missing->emplace(Parcel::THUMBNAIL, key);
  for (const std::string& key : manifest_keys_) {
    missing->emplace(Parcel::ELEMENT_RESOURCE_MANIFEST, key);
  }
}

// Adds one group of cells for one table, rows in the order given. An empty `col_ids` selects all
// columns. The group is added even if no cell is found.
void JsSyncerLoader::LoadCellSections(const std::string& document_id, const std::string& thread_id,
                                      const std::string& spreadsheet_id,
                                      const std::vector<std::string>& row_ids,
                                      const std::set<std::string>& col_ids) {
  const std::int64_t start_usec = timestamp();
  Payload_DocumentCellSections* cells = response_->mutable_objects()->add_document_cell_sections();
  cells->set_document_id(document_id);
  cells->set_thread_id(thread_id);
  cells->set_spreadsheet_id(spreadsheet_id);
  for (const std::string& row_id : row_ids) {
    CellChunk chunk;
    // A row without a readable chunk is skipped, and the others still load.
    if (!db_->LoadCellChunk(thread_id, row_id, &chunk)) continue;
    for (const CellChunk::Row& row : chunk.rows()) {
      // A chunk may hold other rows as well; taking them here would send cells of rows that were
      // not asked for.
      if (row.row_id() != row_id) continue;
      for (const CellChunk::Cell& cell : row.cells()) {
        if (!col_ids.empty() && !col_ids.contains(cell.col_id())) continue;
        if (cell.cell_section().deleted()) continue;
        *cells->add_cell_sections() = cell.cell_section();
      }
    }
  }
  // Microseconds to milliseconds: 2500 is logged as 2.5.
  LOG(INFO) << "LoadCellSections: " << thread_id << " for " << row_ids.size()
            << " rows completed in " << (timestamp() - start_usec) / 1000.0 << "ms.";
}

// Adds nothing to the response for the id; the request is only noted in the log.
void JsSyncerLoader::LoadFragmentCollection(const std::string&) {
  LOG(WARN) << "Native autocomplete does not use fragment collections.";
}

}  // namespace syncer
