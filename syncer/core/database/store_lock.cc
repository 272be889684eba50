/*
 * Takes the real lock once and answers LevelDB's lock calls for that path with the address of
 * lent_, so that closing a store gives back only the loan. While held_ is null, LockFile goes to
 * the target instead.
 */
#include "syncer/core/database/store_lock.h"

#include "syncer/leveldb_env/env.h"

namespace syncer::database {

StoreLock::StoreLock(leveldb::Env* target, const std::string& path)
    : EnvWrapper(target), lock_path_(path + "/LOCK") {
  status_ = target->LockFile(lock_path_, &held_);
  if (!status_.ok()) held_ = nullptr;
}

StoreLock::~StoreLock() { Release(); }

void StoreLock::Release() {
  if (held_) target()->UnlockFile(held_);
  held_ = nullptr;
}

leveldb::Status StoreLock::LockFile(const std::string& path, leveldb::FileLock** lock) {
  if (!held_ || path != lock_path_) return target()->LockFile(path, lock);
  *lock = nullptr;
  if (lent_out_) return leveldb::Win32::LockedElsewhere(path);
  lent_out_ = true;
  *lock = &lent_;
  return leveldb::Status::OK();
}

leveldb::Status StoreLock::UnlockFile(leveldb::FileLock* lock) {
  // Told by address, so a loan given back after Release still ends here and never reaches the
  // target, which did not make it.
  if (lock != &lent_) return target()->UnlockFile(lock);
  lent_out_ = false;
  return leveldb::Status::OK();
}

}  // namespace syncer::database
