// How every write of the store ends: a failed batch is logged as "DB write error: " and the
// status text, recorded as the metric "leveldb_write_error" with the argument "error_message", and
// flagged in the unit of work's change set, which tells the editor. The storage and the checksum
// keeper both report their writes this way.
//
// Thread-safe. The delegate and the change set are borrowed and may be null.

#pragma once

#include <leveldb/status.h>

namespace syncer {

class Changes;
class NetworkDelegate;

// True for OK; otherwise reports the failure as above and answers false.
bool ReportWriteStatus(const leveldb::Status& status, Changes* changes, NetworkDelegate* delegate);

}  // namespace syncer
