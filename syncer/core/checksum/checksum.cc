// What the tree's own writes share: construction, and the report of a failed write.

#include "syncer/core/checksum/checksum.h"

#include "syncer/core/base/log.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/network_delegate.h"

namespace syncer {

Checksum::Checksum(db::DB* db) : db_(db) {}

bool Checksum::CheckWriteStatus(const leveldb::Status& status, Changes* changes) const {
  if (status.ok()) return true;
  const std::string text = status.ToString();
  LOG(ERROR) << "DB write error: " << text;
  if (NetworkDelegate* delegate = network_delegate_.load()) {
    delegate->RecordMetric("leveldb_write_error", {{"error_message", text}});
  }
  if (changes != nullptr) changes->set_leveldb_write_error();
  return false;
}

}  // namespace syncer
