/*
 * Turns a failed store status into a log line, a metric and a change set flag, through one helper
 * that both entry points share.
 */
#include "syncer/core/model/write_status.h"

#include <string>

#include "syncer/core/base/log.h"
#include "syncer/core/model/changes.h"
#include "syncer/core/model/network_delegate.h"

namespace syncer {

namespace {

void Report(const std::string& text, Changes* changes, NetworkDelegate* delegate) {
  if (delegate) delegate->RecordMetric("leveldb_write_error", {{"error_message", text}});
  if (changes) changes->set_leveldb_write_error();
}

}  // namespace

bool ReportWriteStatus(const leveldb::Status& status, Changes* changes, NetworkDelegate* delegate) {
  // Success touches neither delegate nor change set, so a flag from an earlier failure is not
  // cleared here.
  if (status.ok()) return true;
  const std::string text = status.ToString();
  LOG(ERROR) << "DB write error: " << text;
  Report(text, changes, delegate);
  return false;
}

bool ReportRefusedWrite(const leveldb::Status& read_failure, Changes* changes,
                        NetworkDelegate* delegate) {
  // The status is not tested, so even an OK one is reported as a failure.
  const std::string text = read_failure.ToString();
  LOG(ERROR) << "Did not write to the store, since a read of it failed: " << text;
  Report(text, changes, delegate);
  return false;
}

}  // namespace syncer
