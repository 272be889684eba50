#include "syncer/core/model/write_status.h"

#include <string>

#include "syncer/core/base/log.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/network_delegate.h"

namespace syncer {

bool ReportWriteStatus(const leveldb::Status& status, Changes* changes, NetworkDelegate* delegate) {
  if (status.ok()) return true;
  const std::string text = status.ToString();
  LOG(ERROR) << "DB write error: " << text;
  if (delegate) delegate->RecordMetric("leveldb_write_error", {{"error_message", text}});
  if (changes) changes->set_leveldb_write_error();
  return false;
}

}  // namespace syncer
