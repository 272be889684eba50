// How every write of the store ends: a failed batch is logged as "DB write error: " and the
// status text, recorded as the metric "leveldb_write_error" with the argument "error_message", and
// flagged in the unit of work's change set, which tells the editor and the host. The storage and
// the checksum keeper both report their writes this way; the storage reports so, too, a write that
// it refused because a read for it failed, with a log line of its own.
//
// Thread-safe. The delegate and the change set are borrowed and may be null.

#pragma once

#include <leveldb/status.h>

namespace syncer {

class Changes;
class NetworkDelegate;

// True for OK; otherwise reports the failure as above and answers false.
bool ReportWriteStatus(const leveldb::Status& status, Changes* changes, NetworkDelegate* delegate);

// Reports a write that was refused because a read made for it failed with `read_failure`: as a
// failed write, but logged as "Did not write to the store, since a read of it failed: " and the
// read's status. Answers false.
bool ReportRefusedWrite(const leveldb::Status& read_failure, Changes* changes,
                        NetworkDelegate* delegate);

}  // namespace syncer
