// What the tree's own writes share: construction, and the report of a failed write.

#include "syncer/core/checksum/checksum.h"

#include "syncer/core/model/write_status.h"

namespace syncer {

Checksum::Checksum(db::DB* db) : db_(db) {}

bool Checksum::CheckWriteStatus(const leveldb::Status& status, Changes* changes) const {
  return ReportWriteStatus(status, changes, network_delegate_.load());
}

}  // namespace syncer
