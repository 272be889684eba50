// The requests that wait for the signed-in user's answer, oldest first.

#include "syncer/core/types/user_request.h"

#include <cstdint>

#include "syncer/core/model/changes.h"
#include "syncer/core/model/index.h"

namespace syncer::types {

namespace {

constexpr const char* ALL_INDEX_ = "UserRequest/all";

}  // namespace

void UserRequest::UpdateIndexes(db::WriteBatch* batch, Storage*, Index*, const std::string&,
                                const Message& msg, bool remove, Changes* changes) const {
  const syncer::UserRequest& request = Cast(msg);
  // Any answer, whichever button it names, takes the request off the list.
  const bool gone = remove || request.deleted() || request.has_user_response();
  UpdateIndexEntry(batch, changes, ALL_INDEX_, request.id(),
                   static_cast<std::uint64_t>(request.created_usec()), gone,
                   /*descending=*/false);
}

void UserRequest::AddIndexChanges(const Message& msg, Changes* changes) const {
  changes->AddIndexEntry(ALL_INDEX_, Cast(msg).id(), /*in_place=*/true);
}

}  // namespace syncer::types
