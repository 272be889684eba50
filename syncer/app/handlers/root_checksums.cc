// Whether a root agrees with the service: asked of the service for one root, recorded for roots
// that the editor has verified, and answered from the checksums that the service last sent.

#include "proto/api.pb.h"
#include "syncer/app/api/api.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/checksum/checksum.h"

namespace syncer {

bool Handlers::ChecksumObject(const proto::handlers::ChecksumObject_Request& request,
                              proto::handlers::ChecksumObject_Response*, Changes*) {
  if (context_ == nullptr) return false;
  proto::api::ChecksumRequest checksum;
  db_->PrepareObjectChecksumRequest(&checksum, request.object_id());
  checksum.set_user_initiated(request.user_initiated());
  if (!request.user_action_id().empty()) checksum.set_user_action_id(request.user_action_id());
  checksum.set_user_action_sequence(request.user_action_sequence());
  proto::api::SyncerResponse answer;
  // The answer tells which objects differ; the root is not marked as agreeing on its account.
  return context_->api()->Checksum(checksum, &answer) &&
         context_->UpdateFromNetwork(answer, Source::CHECKSUM);
}

bool Handlers::MarkRootIdsChecksummed(
    const proto::handlers::MarkRootIdsChecksummed_Request& request,
    proto::handlers::MarkRootIdsChecksummed_Response*, Changes*) {
  for (const std::string& root_id : request.root_ids()) {
    if (!db_->checksum()->MarkRootIdChecksummed(root_id)) return false;
  }
  return true;
}

bool Handlers::RootIdIsChecksummed(const proto::handlers::RootIdIsChecksummed_Request& request,
                                   proto::handlers::RootIdIsChecksummed_Response* response,
                                   Changes*) {
  response->set_checksummed(db_->RootIdIsChecksummed(request.root_id()));
  return true;
}

}  // namespace syncer
