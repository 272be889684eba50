// A document's thumbnail, its place in the in-memory document-to-thread map, and the move of its
// section list when it receives its server id.

#include "syncer/core/types/document.h"

#include <charconv>

#include "syncer/core/base/id.h"
#include "syncer/core/model/index.h"
#include "syncer/core/search/autocomplete.h"
#include "syncer/core/state/local_indexes.h"
#include "syncer/core/storage/storage.h"

namespace syncer::types {

namespace {

// The thumbnail's version: the time of the document's last change, in decimal, so that a later
// time is a newer version.
std::string ThumbnailVersion(const syncer::Document& document) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof(text), document.updated_usec());
  return std::string(text, result.ptr);
}

void MapToThread(const syncer::Document& document, LocalIndexes* indexes) {
  indexes->SetDocumentThreadId(document.id(), document.thread_id());
  indexes->autocomplete().UpdateDocumentTables(document);
}

}  // namespace

void Document::UpdateParcels(db::WriteBatch* batch, Storage* storage, const Message& msg,
                             bool remove, Changes*) const {
  if (!storage->thumbnail_parcels_enabled()) return;
  const syncer::Document& document = Cast(msg);
  if (remove) {
    storage->DereferenceParcel(Parcel_Type_THUMBNAIL, document.id());
  } else if (!document.deleted() && !ID::IsTempId(document.id())) {
    storage->ReferenceParcel(batch, Parcel_Type_THUMBNAIL, document.id(),
                             ThumbnailVersion(document));
  }
}

void Document::UpdateIdReferences(db::WriteBatch* batch, Storage* storage, const Message&,
                                  const std::string& temp_id, const std::string& server_id,
                                  Changes* changes) const {
  UpdateRelationIndexIds(Index(storage->db()), batch, temp_id, server_id, {"Section"}, changes);
  storage->ReplaceTempIdInDirtyObjects(batch, temp_id, server_id, {proto::id::SECTION},
                                       {"document_id"});
}

void Document::UpdateLocalIndexes(const Message& msg, Storage*, LocalIndexes* indexes,
                                  Changes*) const {
  MapToThread(Cast(msg), indexes);
}

void Document::InitializeLocalIndexesFromPayload(Storage*, LocalIndexes* indexes,
                                                 const Payload& payload) const {
  for (const syncer::Document& document : payload.documents()) MapToThread(document, indexes);
}

}  // namespace syncer::types
