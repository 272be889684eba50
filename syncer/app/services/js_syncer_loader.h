// Answers one of the editor's data loads from the local store alone: the screens that it names
// (the inbox, a thread, the sidebar, a folder, a workgroup, the next page of a list), single
// objects, whole indexes, parcels and the cells of spreadsheet rows. Each object and each index
// enters the response at most once, related objects only up to fixed caps, and a request from a
// mobile editor stops at a size limit and hands the remaining ids back as a follow-up request.
// Parcels that the store lacks are asked of the service, and reach the editor later as changes.
//
// One loader answers one request, on its caller's stack and thread; it takes no lock of its own.
// The database, the metrics recorder, the request and the response are borrowed; the loader
// points into the response, which it alone fills while it lives. No failure stops a load: what is
// not stored is logged and left out, or left as an empty object of its kind.

#pragma once

#include <google/protobuf/message.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "proto/syncer.pb.h"

namespace syncer {

class Database;
class Metrics;

class JsSyncerLoader {
 public:
  // The parcels to ask of the service, by type and key.
  using MissingParcels = std::set<std::pair<Parcel_Type, std::string>>;

  // A mobile request loads no more counted objects once this many are loaded, or this many bytes.
  static constexpr int MOBILE_OBJECT_LIMIT_ = 1000;
  static constexpr int MOBILE_BYTE_LIMIT_ = 200000;

  JsSyncerLoader(Database* db, Metrics* metrics, const LoadData_Request* request,
                 LoadData_Response* response);
  JsSyncerLoader(const JsSyncerLoader&) = delete;
  JsSyncerLoader& operator=(const JsSyncerLoader&) = delete;

  // Answers the whole request, in the order that the loader depends on: the screens first, so that
  // their objects are neither counted nor deferred later; then the objects, the indexes and the
  // fragment collections; the parcels after every load that can find one missing; the cells last.
  void Load();

  // ---- The primitive loads. ----

  // Puts the object with this id into the response once, and returns it: the one already there
  // when the id was loaded before, an empty object of its kind when it is not stored, and null for
  // a cell, an id of no kind that a response can hold, or a counted id that a mobile request
  // defers to its follow-up request.
  google::protobuf::Message* LoadObject(const std::string& id, bool counted);
  // Puts the index into the response once, with every entry, and loads the objects that its name
  // calls for. Null for a section index that the editor may not see yet.
  LoadData_Response_Index* LoadIndex(const std::string& name, bool all_targets);
  // The folder entry and its target; a thread target with its document and thumbnail.
  void LoadFolderObject(const std::string& folder_object_id);
  // The thread, its document and the document's thumbnail parcel.
  void LoadThreadThumbnail(const std::string& thread_id);
  // Puts the stored parcel into the response, converted for the editor, or records it as missing.
  void LoadParcel(const Parcel& requested, MissingParcels* missing);
  // Adds the thumbnails and manifests that the loads found missing.
  void CollectMissingParcels(MissingParcels* missing) const;
  // Puts the live cells of the rows into the response, all of their columns when `col_ids` is
  // empty; the entry for the spreadsheet is added even when no cell follows.
  void LoadCellSections(const std::string& document_id, const std::string& thread_id,
                        const std::string& spreadsheet_id, const std::vector<std::string>& row_ids,
                        const std::set<std::string>& col_ids);
  // Fragment collections are not served; this only logs.
  void LoadFragmentCollection(const std::string& collection_id);

  // ---- The screens (bulk loads). ----

  void LoadBulk(const LoadData_Request_BulkLoad& bulk_load);
  void LoadInbox();
  void LoadThread(const LoadData_Request_BulkLoad& bulk_load);
  void LoadFolderGridScroll();
  void LoadMessageListScroll();
  void LoadSidebar(const std::string& user_id);
  void LoadFolder(const std::string& folder_id);
  void LoadWorkgroup(const std::string& workgroup_id);
  void LoadWorkgroupHomepage(const std::string& workgroup_id);
  void LoadAllDocuments();
  // The contact, its user and its thread.
  void LoadContact(const std::string& contact_id);
  // The element config and its resource manifest parcel.
  void LoadElementManifest(const std::string& element_config_id);
  // The annotation and reply indexes of the messages in the response, with the last replies.
  void LoadMessageAnnotations();

 private:
  // The object loaded for the id when it is of class T, else null: an id of another kind than a
  // screen expects is not read as one of that kind.
  template <typename T>
  const T* LoadAs(const std::string& id);
  // Whether the editor may see the sections of a document yet.
  bool MaySeeSections(const std::string& document_id) const;
  void LoadIndexEntries(const std::string& name, LoadData_Response_Index* index) const;
  void LoadIndexTargets(const std::string& name, const LoadData_Response_Index& index,
                        bool all_targets);
  // The document's sections, their element manifests and the cells of its first spreadsheet rows.
  void LoadThreadDocument(const std::string& thread_id, const std::string& document_id);
  // The messages around `anchor_id`, or around a channel's newest seen message, or the last ones.
  void LoadThreadMessages(const std::string& thread_id, const Thread& thread,
                          const std::string& anchor_id);
  // The workgroup, its threads and its folder; the workgroup when it is one, else null.
  const Workgroup* LoadWorkgroupScreen(const std::string& workgroup_id);

  Database* const db_;
  Metrics* const metrics_;
  const LoadData_Request* const request_;
  LoadData_Response* const response_;
  int object_count_ = 0;
  int object_bytes_ = 0;
  // Every id loaded, with the object placed for it in the response (null when there is none).
  std::map<std::string, google::protobuf::Message*> loaded_objects_;
  std::map<std::string, LoadData_Response_Index*> loaded_indexes_;
  // Documents whose thumbnail, and element configs whose manifest, the loads found missing.
  std::vector<std::string> thumbnail_keys_;
  std::vector<std::string> manifest_keys_;
};

template <typename T>
const T* JsSyncerLoader::LoadAs(const std::string& id) {
  google::protobuf::Message* object = LoadObject(id, /*counted=*/false);
  if (object == nullptr || object->GetDescriptor() != T::descriptor()) return nullptr;
  return static_cast<const T*>(object);
}

}  // namespace syncer
