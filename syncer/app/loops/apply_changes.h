// What every loop does with what it wrote: log the change set under the loop's source and hand
// it to the host. A write that the store refused still reaches the host, which tells the user
// that the disk cannot be written; the caller then waits its failure delay rather than retry at
// once.

#pragma once

#include "proto/syncer.pb.h"

namespace proto::api {
class SyncerResponse;
}  // namespace proto::api

namespace syncer {

class Changes;
class Database;
class Delegate;

// Logs and hands over a change set that the store wrote; hands over, without logging, one whose
// write failed. Returns `written`.
bool TellHost(Delegate* delegate, const Changes& changes, Source_Type source, bool written);

// Applies a response of the service under `source` and tells the host. True when applied.
bool ApplyAndTell(Database* database, Delegate* delegate,
                  const proto::api::SyncerResponse& response, Source_Type source, Changes* changes);

}  // namespace syncer
