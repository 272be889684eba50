// What the editor asks about the engine itself: whether edits await saving, an inbox update run
// on its behalf, and the log's newest messages. None writes to the store or the change set.

#include <cstdint>

#include "proto/syncer.pb.h"
#include "syncer/app/handlers/handlers.h"
#include "syncer/app/services/sync_context.h"
#include "syncer/core/base/log.h"

namespace syncer {

bool Handlers::DatabaseIsDirty(const proto::handlers::DatabaseIsDirty_Request&,
                               proto::handlers::DatabaseIsDirty_Response* response, Changes*) {
  response->set_is_dirty(db_->IsDirty());
  return true;
}

bool Handlers::UpdateInbox(const proto::handlers::UpdateInbox_Request& request,
                           proto::handlers::UpdateInbox_Response*, Changes*) {
  return context_ != nullptr && context_->UpdateInbox(request.user_initiated());
}

bool Handlers::LoadLogMessages(const proto::handlers::LoadLogMessages_Request& request,
                               proto::handlers::LoadLogMessages_Response* response, Changes*) {
  // Taken as unsigned, a negative limit is beyond what the log keeps: no limit at all.
  const auto limit = static_cast<std::uint32_t>(request.limit());
  Log::instance().GetMessages(response->mutable_messages(), limit);
  return true;
}

}  // namespace syncer
