// The handlers object itself, and the steps that its methods share: the index read, and applying
// an answer of the service.

#include "syncer/app/handlers/handlers.h"

#include "proto/api.pb.h"
#include "syncer/app/services/metrics.h"
#include "syncer/app/services/object_loader.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/base/log.h"
#include "syncer/core/model/index.h"

namespace syncer {

// Without a context the object owns its metrics recorder and has no object loader. The
// initialisers read members set before them, so the header's declaration order matters:
// owned_metrics_, metrics_, object_loader_.
Handlers::Handlers(Database* db, SyncContext* context)
    : db_(db),
      context_(context),
      user_id_(db->user_id()),
      owned_metrics_(context == nullptr ? std::make_unique<Metrics>() : nullptr),
      metrics_(context == nullptr ? owned_metrics_.get() : context->metrics()),
      object_loader_(context == nullptr ? nullptr
                                        : std::make_unique<ObjectLoader>(context, metrics_)) {}

// Defined here because the header only forward-declares Metrics and ObjectLoader, and unique_ptr
// needs complete types to delete them.
Handlers::~Handlers() = default;

// The ids are the caller's own list, so writing entries while looping over it is fine.
std::vector<std::string> Handlers::ReadIndex(const std::string& index_id) const {
  std::vector<std::string> ids;
  db_->index()->Read(index_id, &ids);
  return ids;
}

bool Handlers::ApplyServiceResponse(bool answered, const proto::api::SyncerResponse& response) {
  // Tested first, so the response of a failed call is never read.
  if (!answered) return false;
  if (response.has_error()) {
    LOG(WARN) << "The service refused the call: " << response.error().message();
    return false;
  }
  if (context_ == nullptr) return false;
  context_->UpdateFromNetwork(response, Source::PARTIAL);
  return true;
}

}  // namespace syncer
