// The store's lock, held by one start from before it looks at the store until the store closes.
//
// LevelDB takes the lock as it opens a store and lets it go as it closes it; a start may open the
// store more than once (strictly after a lenient open, or after a repair), and its repair runs with
// no store open. Held across all of it, the lock leaves no moment at which another start could
// repair or open the store in between.

#pragma once

#include <leveldb/env.h>
#include <leveldb/status.h>

#include <string>

namespace syncer::database {

// A file layer over the store's own, which takes the store's lock when it is made and lends it to
// every open of the store through this layer: LockFile of the store's lock file hands out the held
// lock, and UnlockFile of that gives it back, while the lock stays held. It is lent to one open at
// a time; a second LockFile meanwhile fails as a lock that another holder has. Every other call is
// passed on. LockFile and UnlockFile come from the thread that opens and closes the store.
class StoreLock final : public leveldb::EnvWrapper {
 public:
  // Takes the lock of the store in the folder `path` through `target`, which must outlive this.
  StoreLock(leveldb::Env* target, const std::string& path);
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  // Lets the lock go. A store opened through this layer must be closed first.
  ~StoreLock() override;

  // Why the lock could not be taken: another instance holds it, the lock file cannot be opened,
  // or the drive cannot lock it (leveldb_env/env.h tells them apart).
  const leveldb::Status& status() const { return status_; }
  // Lets the lock go, for a start that failed; every call is passed on from then on.
  void Release();

  leveldb::Status LockFile(const std::string& path, leveldb::FileLock** lock) override;
  leveldb::Status UnlockFile(leveldb::FileLock* lock) override;

 private:
  struct Lent final : leveldb::FileLock {};

  const std::string lock_path_;
  leveldb::Status status_;
  leveldb::FileLock* held_ = nullptr;
  Lent lent_;
  bool lent_out_ = false;
};

}  // namespace syncer::database
