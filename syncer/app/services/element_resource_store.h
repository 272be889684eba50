// The files of embedded elements, kept on disk by element and content hash, and the map from a
// resource that an element asks for (element, version, path) to its file. The map is learnt from
// the element resource manifests: those in the store when the map is first used, and each new one
// that the pending parcels loop hands over. The first use also deletes every file of the
// directory that no known manifest references, unless a stored manifest could not be read.
//
// A resource's key is the manifest's `resources_sequence` in decimal, ":", and the resource's
// name; its file is the directory, "/", the element id, "-" and the hash. An element id or a hash
// from the service that could leave the directory ("/", a backslash, NUL) fails its manifest.
//
// Threads. Every operation may be called from any thread. The lock guards the state and the map;
// it is held neither while the store is read nor during file tests and downloads, and no other
// lock is taken under it but the log's. Initialization happens once: a failure is final.
//
// The database is borrowed and outlives the store.

#pragma once

#include <map>
#include <set>
#include <string>

#include "syncer/core/base/mutex.h"

namespace syncer {

class Database;
class Parcel;

class ElementResourceStore {
 public:
  // Resource key to content hash.
  using Hashes = std::map<std::string, std::string>;
  // Element id to its resources.
  using ElementHashes = std::map<std::string, Hashes>;

  // `directory` is absolute; an empty one makes every use fail. Touches no file.
  ElementResourceStore(Database* db, const std::string& directory);
  ElementResourceStore(const ElementResourceStore&) = delete;
  ElementResourceStore& operator=(const ElementResourceStore&) = delete;

  // Initializes once; true when that succeeded.
  bool Initialize();
  // Appends the resource's file path to `out` when the resource is known and its file exists.
  bool GetLocalResourcePath(const std::string& element_id, const std::string& version,
                            const std::string& path, std::string* out);
  // Adds the element's known keys and hashes to `out`; keys already there stay.
  void GetResourceHashes(const std::string& element_id, Hashes* out);

  std::string ResourceFilePath(const std::string& element_id, const std::string& hash) const;
  bool ResourceFileExists(const std::string& element_id, const std::string& hash) const;

  // Adds the resources of one manifest parcel to `hashes`, keys already there staying. False,
  // with `hashes` unchanged and an ERROR line, for a parcel that is not a readable manifest.
  static bool ExtractHashes(const Parcel& parcel, Hashes* hashes);
  // Adds what is not yet known. Only after a successful Initialize.
  void MergeHashes(const ElementHashes& hashes);

 private:
  enum InitState { INIT_NONE = 0, INIT_FAILURE = 1, INIT_SUCCESS = 2 };

  // Under lock_.
  void MergeHashesUnlocked(const ElementHashes& hashes);
  void CleanUnreferencedFiles();

  Database* const db_;
  const std::string directory_;
  Mutex lock_;  // Guards what follows.
  InitState init_state_ = INIT_NONE;
  ElementHashes hashes_;
};

// Deletes every entry of the folder whose path (folder, "/", name) is not in `keep`. Folders in
// it are not entered, and a failed deletion is logged and passed over.
void CleanPlatform(const std::string& directory, const std::set<std::string>& keep);
// Creates the last component of the path, for its owner's eyes only; true also when it is a folder
// already, which loses what its group and others may do with it, unless it is a link, which is
// left as it is with what it leads to. False, and logged, for a folder that another user controls,
// one on a read-only drive that is not reported as the user's, and one that cannot be looked at
// (platform/private_file.h).
bool CreateDirectoryUtf8(const std::string& path);

}  // namespace syncer
