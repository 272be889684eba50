#include "syncer/app/services/element_resource_store.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/private_file.h"
#include "proto/syncer.pb.h"
#include "syncer/core/base/log.h"
#include "syncer/core/base/log_text.h"
#include "syncer/core/database/database.h"
#include "syncer/core/database/store_folder.h"
#include "syncer/core/storage/storage.h"

namespace syncer {
namespace {

// Whether a name from the service stays one component of a file name.
bool IsSafeName(std::string_view name) {
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string Decimal(std::int64_t value) {
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

ElementResourceStore::ElementResourceStore(Database* db, const std::string& directory)
    : db_(db), directory_(directory) {}

bool ElementResourceStore::Initialize() {
  {
    const Lock lock(&lock_);
    if (init_state_ != INIT_NONE) return init_state_ == INIT_SUCCESS;
    if (directory_.empty()) {
      init_state_ = INIT_FAILURE;
      return false;
    }
    if (!CreateDirectoryUtf8(directory_)) {
      LOG(ERROR) << "Couldn't create resource directory: " << directory_;
      init_state_ = INIT_FAILURE;
      return false;
    }
  }

  // Read without the lock; a caller that finishes first wins.
  std::vector<Parcel> parcels;
  const bool found = db_->storage()->GetResourceManifestParcels(&parcels);

  const Lock lock(&lock_);
  if (init_state_ != INIT_NONE) return init_state_ == INIT_SUCCESS;
  init_state_ = INIT_SUCCESS;
  // With no manifest at all nothing is known to be unreferenced.
  if (!found) return true;

  ElementHashes hashes;
  bool all_ok = true;
  for (const Parcel& parcel : parcels) {
    // Every manifest is read, also after one that failed.
    all_ok = ExtractHashes(parcel, &hashes[parcel.key()]) && all_ok;
  }
  MergeHashesUnlocked(hashes);
  // A manifest that could not be read may reference any file.
  if (all_ok) CleanUnreferencedFiles();
  return true;
}

bool ElementResourceStore::GetLocalResourcePath(const std::string& element_id,
                                                const std::string& version, const std::string& path,
                                                std::string* out) {
  if (!Initialize()) return false;
  std::string hash;
  {
    const Lock lock(&lock_);
    const auto element = hashes_.find(element_id);
    if (element != hashes_.end()) {
      const auto found = element->second.find(version + ":" + path);
      if (found != element->second.end()) hash = found->second;
    }
  }
  if (!hash.empty() && ResourceFileExists(element_id, hash)) {
    out->append(ResourceFilePath(element_id, hash));
    return true;
  }
  LOG(ERROR) << "Element Resource(" << element_id << " v" << version
             << "): Unable to find file for path " << path << " with hash: " << hash;
  return false;
}

void ElementResourceStore::GetResourceHashes(const std::string& element_id, Hashes* out) {
  const Lock lock(&lock_);
  const auto element = hashes_.find(element_id);
  if (element != hashes_.end()) out->insert(element->second.begin(), element->second.end());
}

std::string ElementResourceStore::ResourceFilePath(const std::string& element_id,
                                                   const std::string& hash) const {
  return directory_ + "/" + element_id + "-" + hash;
}

bool ElementResourceStore::ResourceFileExists(const std::string& element_id,
                                              const std::string& hash) const {
  platform::FileInfo info;
  return !platform::GetFileInfo(ResourceFilePath(element_id, hash), &info);
}

bool ElementResourceStore::ExtractHashes(const Parcel& parcel, Hashes* hashes) {
  CHECK(hashes);
  // A stored record may be damaged; it is not a reason to stop the engine.
  if (parcel.type() != Parcel::ELEMENT_RESOURCE_MANIFEST) {
    LOG(ERROR) << "Parcel of type " << static_cast<int>(parcel.type()) << " for " << parcel.key()
               << " is not an element resource manifest";
    return false;
  }
  ElementResourceManifest manifest;
  if (!manifest.ParsePartialFromString(parcel.data())) {
    LOG(ERROR) << "Encountered error when parsing parcel data for " << parcel.key();
    return false;
  }

  // Element ids and hashes name files: none may reach outside the directory.
  bool safe = IsSafeName(parcel.key());
  for (const auto* list : {&manifest.js_files(), &manifest.localized_js_files(),
                           &manifest.css_files(), &manifest.other_resources()}) {
    for (const auto& resource : *list) safe = safe && IsSafeName(resource.hash());
  }
  if (!safe) {
    LOG(ERROR) << "Element resource manifest for " << parcel.key()
               << " names a file outside the resource directory";
    return false;
  }

  const std::string prefix = Decimal(manifest.resources_sequence()) + ":";
  for (const auto* list : {&manifest.js_files(), &manifest.localized_js_files(),
                           &manifest.css_files(), &manifest.other_resources()}) {
    for (const auto& resource : *list) {
      if (!resource.hash().empty()) hashes->emplace(prefix + resource.name(), resource.hash());
    }
  }
  return true;
}

void ElementResourceStore::MergeHashes(const ElementHashes& hashes) {
  const Lock lock(&lock_);
  CHECK(init_state_ == INIT_SUCCESS);
  MergeHashesUnlocked(hashes);
}

void ElementResourceStore::MergeHashesUnlocked(const ElementHashes& hashes) {
  for (const auto& [element_id, element_hashes] : hashes) {
    hashes_[element_id].insert(element_hashes.begin(), element_hashes.end());
  }
}

void ElementResourceStore::CleanUnreferencedFiles() {
  std::set<std::string> keep;
  for (const auto& [element_id, element_hashes] : hashes_) {
    for (const auto& [key, hash] : element_hashes) keep.insert(ResourceFilePath(element_id, hash));
  }
  CleanPlatform(directory_, keep);
}

void CleanPlatform(const std::string& directory, const std::set<std::string>& keep) {
  std::vector<std::string> names;
  if (platform::ListFolder(directory, &names)) {
    LOG(INFO) << "Skipping element cleanup. No such directory.";
    return;
  }
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    const std::string path = directory + "/" + name;
    if (keep.contains(path)) continue;
    // Anyone who can write the folder chooses its names: the log shows them escaped.
    if (platform::RemoveFile(path)) {
      LOG(WARN) << "Could not remove: " << directory << "/" << ForTheLog(name);
    }
  }
}

bool CreateDirectoryUtf8(const std::string& path) {
  // Only the last component is created: a missing parent is a wrong setting.
  if (!platform::IsFolder(platform::ParentFolder(path))) return false;
  // What the engine keeps there is for the user alone, to read and to replace. A folder made now
  // is judged, once, as it is at every later start; one that is refused is left as it is.
  const std::error_code error = platform::MakePrivateFolders(path);
  platform::FolderOwner owner = platform::FolderOwner::OWN;
  if (const std::error_code looked = platform::JudgeFolder(path, &owner)) {
    LOG(ERROR) << "Refusing resource directory " << path
               << ": it could not be looked at: " << looked.message();
    return false;
  }
  if (owner == platform::FolderOwner::ANOTHER_USERS) {
    LOG(ERROR) << "Refusing resource directory " << path << ": it belongs to another user";
    return false;
  }
  if (owner == platform::FolderOwner::READ_ONLY) {
    LOG(ERROR) << "Refusing resource directory " << path << ": it is on a drive mounted read-only";
    return false;
  }
  if (owner == platform::FolderOwner::NO_ROOM) {
    LOG(ERROR) << "Refusing resource directory " << path
               << ": its drive has no room left to tell whose it is";
    return false;
  }
  if (owner == platform::FolderOwner::OWN_UNGUARDED) {
    LOG(WARN) << "Resource directory " << path << " is on a drive that keeps no owners: its modes"
              << " do not keep other users out";
  }
  return !error;
}

}  // namespace syncer
