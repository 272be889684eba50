/*
 * Wraps the context's four-argument merge for callers that keep no change set, with an empty root
 * id where none is given.
 */
#include "syncer/app/services/sync_context.h"

#include "proto/api.pb.h"
#include "syncer/core/model/changes.h"

namespace syncer {

bool SyncContext::UpdateFromNetwork(const proto::api::SyncerResponse& response, Source_Type source,
                                    const std::string& root_id) {
  Changes changes(Changes::NETWORK);
  changes.set_cache_policy(Changes::CACHE_ALL_BUT_SECTIONS);
  if (UpdateFromNetwork(response, source, root_id, &changes)) return true;
  // `changes` dies on return, so a failed write recorded in it must be reported here.
  TellHostOfFailedWrite(changes, source);
  return false;
}

bool SyncContext::UpdateFromNetwork(const proto::api::SyncerResponse& response,
                                    Source_Type source) {
  return UpdateFromNetwork(response, source, std::string());
}

}  // namespace syncer
