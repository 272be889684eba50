/*
 * Turns the outcome of a store write into what the log and the host get to see.
 */
#include "syncer/app/loops/apply_changes.h"

#include "proto/api.pb.h"
#include "syncer/app/api/delegate.h"
#include "syncer/core/database/database.h"
#include "syncer/core/model/changes.h"

namespace syncer {

bool TellHost(Delegate* delegate, const Changes& changes, Source_Type source, bool written) {
  if (written) {
    changes.Log(source);
    delegate->ApplyChanges(changes);
  } else if (changes.leveldb_write_error()) {
    // A write that failed for another reason is passed over in silence; only the returned false
    // tells of it.
    delegate->ApplyChanges(changes);
  }
  return written;
}

bool ApplyAndTell(Database* database, Delegate* delegate,
                  const proto::api::SyncerResponse& response, Source_Type source,
                  Changes* changes) {
  // The apply fills `*changes` before TellHost's body reads it through its reference.
  return TellHost(delegate, *changes, source,
                  database->ApplySyncerResponse(response, changes, source));
}

}  // namespace syncer
